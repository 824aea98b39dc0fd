// CXDataPack: the small self-drawn month calendar on which the user picks
// the day to search. Title "YYYY  MM" between two month arrows, weekday
// initials from Sunday, the days in a grid, the chosen day circled.
#pragma once

#include <QWidget>

namespace pelorin {

class CXDataPack : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kControlId = 6500;

    // Starts on today's date (UTC).
    explicit CXDataPack(QWidget* parent = nullptr);

    // Stores the date; redraws at once when it changed, and schedules a
    // redraw in every case.
    void SetDate(int year, int month, int day);
    void GetDate(int& year, int& month, int& day) const;

    // Immediate redraws SetDate has made (a changed date), for tests.
    int ImmediateRedraws() const { return m_immediateRedraws; }

  signals:
    void dateChanged(int year, int month, int day);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void stepMonth(int delta);

    int m_year = 0;
    int m_month = 1;
    int m_day = 1;
    int m_immediateRedraws = 0;
};

// Today's date by the system clock in UTC.
void TodayUtc(int& year, int& month, int& day);

} // namespace pelorin
