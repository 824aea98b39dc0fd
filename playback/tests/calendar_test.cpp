// The calendar's dates and geometry against the standard library's own
// calendar: first weekday and rows of every month over four centuries,
// leap years, and where each day's cell and the arrows lie.
#include "playback/calendar_geometry.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pelorin;
namespace chr = std::chrono;

TEST(CalendarDates, EveryMonthAgreesWithTheStandardCalendar) {
    for (int year = 1900; year <= 2300; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const chr::year_month_day first{chr::year(year), chr::month(unsigned(month)), chr::day(1)};
            const int weekday = int(chr::weekday(chr::sys_days(first)).c_encoding()) + 1;
            ASSERT_EQ(FirstWeekday(year, month), weekday) << year << "-" << month;
            const chr::year_month_day_last last{chr::year(year),
                                                chr::month_day_last(chr::month(unsigned(month)))};
            ASSERT_EQ(DaysInMonth(year, month), int(unsigned(last.day()))) << year << "-" << month;
        }
    }
}

TEST(CalendarDates, RowsAndLeapYears) {
    struct Case {
        int year, month, days, rows;
    } cases[] = {
        {2020, 8, 31, 6}, // starts on Saturday
        {2015, 2, 28, 4}, // starts on Sunday
        {2000, 2, 29, 5}, // divisible by 400
        {2100, 2, 28, 5}, // divisible by 100 only
        {2024, 2, 29, 5}, {2026, 12, 31, 5},
    };
    for (const Case& c : cases) {
        const CalendarGeometry g(QRect(0, 0, 240, 160), c.year, c.month);
        EXPECT_EQ(g.days(), c.days) << c.year << "-" << c.month;
        EXPECT_EQ(g.rows(), c.rows) << c.year << "-" << c.month;
    }
}

TEST(CalendarGeometry, BandsCellsAndArrows) {
    // December 2026 starts on Tuesday: day 1 in column 2 of the first row.
    const CalendarGeometry g(QRect(0, 0, 240, 160), 2026, 12);
    EXPECT_EQ(g.header(), QRect(0, 0, 240, 40));
    EXPECT_EQ(g.titleBand(), QRect(0, 0, 240, 20));
    EXPECT_EQ(g.weekdayBand(), QRect(0, 20, 240, 20));
    EXPECT_EQ(g.body(), QRect(0, 40, 240, 120));
    EXPECT_EQ(g.cellWidth(), 34);
    EXPECT_EQ(g.cellHeight(), 24);
    EXPECT_EQ(g.dayCell(1), QRect(68, 40, 34, 24));
    EXPECT_EQ(g.dayColumn(6), 0) << "the 6th is a Sunday";
    EXPECT_EQ(g.dayCell(31), QRect(136, 136, 34, 24));
    struct Hit {
        QPoint at;
        int day;
    } hits[] = {{{70, 45}, 1},    {{67, 45}, 0},   {{101, 63}, 1}, {{102, 63}, 2},
                {{150, 150}, 31}, {{200, 150}, 0}, {{239, 159}, 0}};
    for (const Hit& h : hits)
        EXPECT_EQ(g.dayAt(h.at), h.day) << h.at.x() << "," << h.at.y();
    EXPECT_TRUE(g.inBackArrow({2, 2}));
    EXPECT_TRUE(g.inBackArrow({17, 17}));
    EXPECT_FALSE(g.inBackArrow({18, 10}));
    EXPECT_TRUE(g.inForwardArrow({222, 10}));
    EXPECT_FALSE(g.inForwardArrow({238, 10}));
    EXPECT_EQ(g.backArrow().point(0), QPoint(2, 10));
    EXPECT_EQ(g.forwardArrow().point(1), QPoint(222, 2));
}
