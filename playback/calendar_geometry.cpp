/*
 * Computes month dates and the calendar's layout from the client rectangle, so drawing and
 * hit-testing use the same numbers. The constructor splits the rectangle into a header, halved
 * into title and weekday bands, and a body of seven columns and as many rows as the month needs.
 * Every later query reads these stored values.
 */
#include "playback/calendar_geometry.h"

namespace pelorin {
namespace {

// Rectangle from edges, right and bottom exclusive.
QRect edges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

bool inside(int left, int top, int right, int bottom, const QPoint& p) {
    return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
}

} // namespace

bool IsLeapYear(int year) {
    // 2000 and 2024 are leap years; 1900 is not.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Months outside 1 to 12 give 0 days, so dayAt finds no cell.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int FirstWeekday(int year, int month) {
    // Sakamoto's rule: 0 = Sunday.
    static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = month < 3 ? year - 1 : year;
    // Integer division truncates toward zero, so floor division is done by hand for years below 0:
    // y = -1 gives -1 for all three. For January 2024, y = 2023, and 2023 + 505 - 20 + 5 + 0 + 1 =
    // 2514. Since 2514 % 7 = 1, the function returns 2 (Monday).
    const int floorDiv4 = y >= 0 ? y / 4 : -((-y + 3) / 4);
    const int floorDiv100 = y >= 0 ? y / 100 : -((-y + 99) / 100);
    const int floorDiv400 = y >= 0 ? y / 400 : -((-y + 399) / 400);
    int w = (y + floorDiv4 - floorDiv100 + floorDiv400 + kOffsets[(month - 1 + 12) % 12] + 1) % 7;
    if (w < 0) w += 7;
    return w + 1;
}

CalendarGeometry::CalendarGeometry(const QRect& client, int year, int month) : m_client(client) {
    const int left = client.left(), top = client.top();
    const int right = left + client.width(), bottom = top + client.height();
    // Two eighths of the height, each eighth rounded down: a height of 203 gives 50, split 25 and
    // 25.
    const int headerBottom = top + (client.height() / 8) * 2;
    m_header = edges(left, top, right, headerBottom);
    m_headerHeight = headerBottom - top;
    m_title = edges(left, top, right, top + m_headerHeight / 2);
    m_weekdays = edges(left, top + m_headerHeight / 2, right, headerBottom);
    m_body = edges(left, headerBottom, right, bottom);
    m_firstWeekday = FirstWeekday(year, month);
    m_days = DaysInMonth(year, month);
    // Rows cover the leading blanks plus the days, rounded up. For example, 31 days starting on
    // Saturday (7) give (31 + 7 + 5) / 7 = 6. Cells are whole pixels, so the body's remainder
    // stays unused.
    m_rows = (m_days + m_firstWeekday + 5) / 7;
    m_cellWidth = m_body.width() / 7;
    m_cellHeight = m_rows > 0 ? m_body.height() / m_rows : 0;
}

int CalendarGeometry::dayColumn(int day) const {
    // The first weekday 4 (Wednesday) puts day 1 in column 3.
    return (day - 1 + m_firstWeekday - 1) % 7;
}

QRect CalendarGeometry::dayCell(int day) const {
    const int c = day - 1 + m_firstWeekday - 1;
    return QRect(m_body.left() + (c % 7) * m_cellWidth, m_body.top() + (c / 7) * m_cellHeight, m_cellWidth,
                 m_cellHeight);
}

int CalendarGeometry::dayAt(const QPoint& point) const {
    for (int n = 1; n <= m_days; ++n) {
        const QRect cell = dayCell(n);
        if (inside(cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height(), point))
            return n;
    }
    return 0;
}

QPolygon CalendarGeometry::backArrow() const {
    const int l = m_client.left(), t = m_client.top(), h = m_headerHeight;
    return QPolygon({QPoint(l + 2, t + h / 4), QPoint(l + 18, t + 2), QPoint(l + 18, t + h / 2 - 2)});
}

QPolygon CalendarGeometry::forwardArrow() const {
    const int r = m_client.left() + m_client.width(), t = m_client.top(), h = m_headerHeight;
    return QPolygon({QPoint(r - 2, t + h / 4), QPoint(r - 18, t + 2), QPoint(r - 18, t + h / 2 - 2)});
}

// Tests the arrow's bounding box in the title band, not the triangle itself.
bool CalendarGeometry::inBackArrow(const QPoint& p) const {
    const int l = m_client.left(), t = m_client.top();
    return inside(l + 2, t + 2, l + 18, t + m_headerHeight / 2 - 2, p);
}

bool CalendarGeometry::inForwardArrow(const QPoint& p) const {
    const int r = m_client.left() + m_client.width(), t = m_client.top();
    return inside(r - 18, t + 2, r - 2, t + m_headerHeight / 2 - 2, p);
}

} // namespace pelorin
