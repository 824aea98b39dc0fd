/*
 * Draws a month calendar widget and lets a left click change the date it holds. The widget keeps
 * the year, month and day. paintEvent and mousePressEvent each build a CalendarGeometry from the
 * current size, year and month, so drawing and hit-testing agree on where the title, arrows and
 * day cells are. Every date change goes through SetDate, which repaints at once, counts the redraw
 * and emits dateChanged.
 */
#include "playback/xdatapack.h"

#include "playback/calendar_geometry.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <ctime>

namespace pelorin {
namespace {

const QColor kTitleBand(0, 153, 255);
const QColor kArrows(200, 200, 0);
const QColor kWeekdayBand(153, 204, 255);
const QColor kChosenOutline(20, 250, 20);
const QColor kSunday(255, 0, 0);
const char kInitials[] = "S M T W T F S";

} // namespace

void TodayUtc(int& year, int& month, int& day) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 gives month 1.
    year = utc.tm_year + 1900;
    month = utc.tm_mon + 1;
    day = utc.tm_mday;
}

CXDataPack::CXDataPack(QWidget* parent) : QWidget(parent) {
    // The widget's object name is its control id as text, "6500".
    setObjectName(QString::number(kControlId));
    // Opaque painting is allowed because paintEvent first fills the whole rectangle white.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    TodayUtc(m_year, m_month, m_day);
}

void CXDataPack::SetDate(int year, int month, int day) {
    // Values are stored without range checks. Only a real change triggers the synchronous repaint,
    // the counter and the signal, so listeners see the widget already redrawn.
    const bool changed = year != m_year || month != m_month || day != m_day;
    m_year = year;
    m_month = month;
    m_day = day;
    if (changed) {
        ++m_immediateRedraws;
        repaint();
        emit dateChanged(year, month, day);
    }
    update();
}

void CXDataPack::GetDate(int& year, int& month, int& day) const {
    year = m_year;
    month = m_month;
    day = m_day;
}

void CXDataPack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CalendarGeometry g(rect(), m_year, m_month);
    p.fillRect(rect(), Qt::white);
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::black);

    p.fillRect(g.titleBand(), kTitleBand);
    const QRect titleArea = g.header().adjusted(20, 0, -20, 0);
    p.drawText(titleArea, Qt::AlignHCenter | Qt::AlignTop, QString::asprintf("%04d  %02d", m_year, m_month));

    p.setPen(Qt::NoPen);
    p.setBrush(kArrows);
    p.drawPolygon(g.backArrow());
    p.drawPolygon(g.forwardArrow());

    p.fillRect(g.weekdayBand(), kWeekdayBand);
    p.setPen(Qt::black);
    const int columnWidth = g.weekdayBand().width() / 7;
    for (int i = 0; i < 7; ++i) {
        // Each column shows two characters of kInitials, a letter with a space beside it: column 0
        // takes "S ", and column 1 starts at index 1 and takes " M".
        const int from = i == 0 ? 0 : 2 * i - 1;
        const QRect column(g.weekdayBand().left() + i * columnWidth, g.weekdayBand().top(), columnWidth,
                           g.weekdayBand().height());
        p.drawText(column, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                   QString::fromLatin1(kInitials + from, 2));
    }

    p.setRenderHint(QPainter::Antialiasing);
    for (int n = 1; n <= g.days(); ++n) {
        const QRect cell = g.dayCell(n);
        QColor text = Qt::black;
        if (n == m_day) {
            p.setPen(QPen(kChosenOutline, 2));
            p.setBrush(Qt::gray);
            p.drawEllipse(cell);
            text = Qt::white;
        }
        // A Sunday stays red even when it is the chosen day, replacing the white text.
        if (g.dayColumn(n) == 0) text = kSunday;
        p.setPen(text);
        const int dx = cell.width() / 8, dy = cell.height() / 8;
        p.drawText(cell.adjusted(dx, dy, -dx, -dy), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                   QString::number(n));
    }
}

// The chosen day stays, cut to the new month's last day: a search then
// asks for a date that exists and the circle stays visible.
void CXDataPack::stepMonth(int delta) {
    int year = m_year, month = m_month + delta;
    // Example: January with delta -1 gives month 0, which becomes December of the previous year.
    if (month < 1) month = 12, --year;
    if (month > 12) month = 1, ++year;
    SetDate(year, month, std::min(m_day, DaysInMonth(year, month)));
}

void CXDataPack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const CalendarGeometry g(rect(), m_year, m_month);
        if (g.inBackArrow(at)) {
            stepMonth(-1);
        } else if (g.inForwardArrow(at)) {
            stepMonth(1);
        } else if (const int day = g.dayAt(at); day != 0 && day != m_day) {
            SetDate(m_year, m_month, day);
        }
    }
    // The event goes on to QWidget in every case, including for other buttons.
    QWidget::mousePressEvent(event);
}

} // namespace pelorin
