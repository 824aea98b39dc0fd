// Dates and geometry of the month calendar, shared by drawing and clicks:
// the header with title and weekday bands, the arrows, and a grid of day
// cells starting on Sunday. Integer arithmetic on the control's client
// rectangle (right and bottom exclusive).
#pragma once

#include <QPoint>
#include <QPolygon>
#include <QRect>

namespace pelorin {

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Weekday of the first of the month: 1 Sunday ... 7 Saturday (proleptic
// Gregorian calendar, any year).
int FirstWeekday(int year, int month);

class CalendarGeometry {
  public:
    CalendarGeometry(const QRect& client, int year, int month);

    QRect header() const { return m_header; }
    QRect titleBand() const { return m_title; }
    QRect weekdayBand() const { return m_weekdays; }
    QRect body() const { return m_body; }
    int firstWeekday() const { return m_firstWeekday; }
    int days() const { return m_days; }
    int rows() const { return m_rows; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }

    // Cell of day n (1-based) and its column (0 = Sunday).
    QRect dayCell(int day) const;
    int dayColumn(int day) const;
    // The day whose cell holds the point, 0 for none (first hit wins).
    int dayAt(const QPoint& point) const;

    QPolygon backArrow() const;
    QPolygon forwardArrow() const;
    bool inBackArrow(const QPoint& point) const;
    bool inForwardArrow(const QPoint& point) const;

  private:
    QRect m_client, m_header, m_title, m_weekdays, m_body;
    int m_headerHeight = 0;
    int m_firstWeekday = 1;
    int m_days = 0;
    int m_rows = 1;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
};

} // namespace pelorin
