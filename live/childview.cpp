#include "live/childview.h"

#include "app/diagnostics.h"
#include "ui/gdipbutton.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pelorin {
namespace {

const QColor kGrey(128, 128, 128);
constexpr int kStripHeight = 20;

} // namespace

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
    m_video = new QWidget(this);
    m_video->setObjectName(QString::number(kPaneVideoId));
    m_video->setAutoFillBackground(true);
    QPalette black = m_video->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_video->setPalette(black);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QString::number(kPaneCaptionId));
    QPalette white = m_caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(white);

    m_close = new CGdipButton(this);
    m_close->setObjectName(QString::number(kPaneCloseId));
    m_close->LoadMainImage(185);
    m_close->LoadAlternateImage(184);
    m_close->SetToggleMode(false);
    m_close->resize(20, 20);
    connect(m_close, &QAbstractButton::clicked, this,
            [this] { emit childMessage(kPaneCloseMessage, kPaneCloseId, paneNumber); });
}

void CChildView::SetCaption(const char* text) {
    if (text) m_caption->setText(QString::fromUtf8(text));
}

QString CChildView::Caption() const {
    return m_caption->text();
}

void CChildView::resizeEvent(QResizeEvent*) {
    const QRect client = rect();
    videoRect = titleStrip ? QRect(client.left(), client.top() + kStripHeight, client.width(),
                                   std::max(0, client.height() - kStripHeight))
                           : client;
    m_video->setGeometry(videoRect);
    m_close->move(client.right() + 1 - 20, client.top());
    m_caption->setGeometry(0, client.top() + 2, std::max(0, client.width() - 20), 18);
    m_close->update();
}

void CChildView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kGrey);
}

void CChildView::forward(PaneMouse what, const QPoint& local) {
    const QPoint point = parentWidget() ? mapToParent(local) : local;
    if (what == PaneMouse::RightUp) Trace("CChildView::OnRButtonUp rb up %d,%d\n", point.x(), point.y());
    if (what == PaneMouse::LeftDoubleClick)
        Trace("CChildView::OnLButtonDblClk rb up %d,%d\n", point.x(), point.y());
    emit mouseForwarded(what, point);
}

void CChildView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftDown, e->position().toPoint());
}

void CChildView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftUp, e->position().toPoint());
    if (e->button() == Qt::RightButton) forward(PaneMouse::RightUp, e->position().toPoint());
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftDoubleClick, e->position().toPoint());
}

void CChildView::mouseMoveEvent(QMouseEvent* e) {
    forward(PaneMouse::Move, e->position().toPoint());
}

} // namespace pelorin
