/*
 * Builds one video pane: a grey widget holding a black child video area, a caption label, a hidden
 * talk-back microphone icon and a close button, all positioned in resizeEvent. A click on the
 * close button becomes a childMessage carrying the close message, the close id and the pane's
 * number. Left presses, releases, double clicks, right releases and moves are mapped into the
 * parent's coordinates and re-emitted as mouseForwarded, so the page handles selection and
 * dragging across panes. titleStrip decides whether the video area starts below a 20-pixel strip
 * or fills the pane.
 */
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
constexpr int kTalkSize = 16;

// A white microphone on a red disc, drawn once.
QPixmap TalkImage() {
    QPixmap image(kTalkSize, kTalkSize);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    // The half-pixel inset keeps the antialiased edge of the disc inside the 16x16 pixmap.
    p.drawEllipse(QRectF(0.5, 0.5, kTalkSize - 1, kTalkSize - 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6, 3, 4, 7), 2, 2);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree: starting at 180 degrees and spanning 180 draws
    // the lower half, the cradle under the microphone.
    p.drawArc(QRectF(4.5, 5, 7, 7), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12), QPointF(8, 13.5));
    return image;
}

} // namespace

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
    m_video = new QWidget(this);
    m_video->setObjectName(QString::number(kPaneVideoId));
    m_video->setAutoFillBackground(true);
    QPalette black = m_video->palette();
    black.setColor(QPalette::Window, Qt::black);
    // With autofill on, the Window colour paints the video area black until the player draws into
    // it.
    m_video->setPalette(black);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QString::number(kPaneCaptionId));
    QPalette white = m_caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(white);

    m_talk = new QLabel(this);
    m_talk->setPixmap(TalkImage());
    m_talk->resize(kTalkSize, kTalkSize);
    // Starts hidden; SetTalking shows it.
    m_talk->hide();

    m_close = new CGdipButton(this);
    m_close->setObjectName(QString::number(kPaneCloseId));
    m_close->LoadMainImage(185);
    m_close->LoadAlternateImage(184);
    m_close->SetToggleMode(false);
    m_close->resize(20, 20);
    // paneNumber is read when the click happens, so a number assigned after construction is the
    // one sent.
    connect(m_close, &QAbstractButton::clicked, this,
            [this] { emit childMessage(kPaneCloseMessage, kPaneCloseId, paneNumber); });
}

void CChildView::SetCaption(const char* text) {
    // A null text leaves the caption unchanged.
    if (text) m_caption->setText(QString::fromUtf8(text));
}

QString CChildView::Caption() const {
    return m_caption->text();
}

void CChildView::SetTalking(bool talking) {
    // setVisible is called only when the state changes. isHidden reflects an explicit hide rather
    // than whether the parent is on screen, so Talking reports the requested state even while the
    // pane itself is hidden.
    if (talking != !m_talk->isHidden()) m_talk->setVisible(talking);
}

bool CChildView::Talking() const {
    return !m_talk->isHidden();
}

void CChildView::resizeEvent(QResizeEvent*) {
    const QRect client = rect();
    // With the strip, the video starts 20 pixels down: a 320x240 pane gets (0,20,320,220). A pane
    // shorter than the strip gets a height clamped at 0.
    videoRect = titleStrip ? QRect(client.left(), client.top() + kStripHeight, client.width(),
                                   std::max(0, client.height() - kStripHeight))
                           : client;
    m_video->setGeometry(videoRect);
    // right()+1 is the width here, so the 20-pixel close button ends at the right edge. For width
    // 320, the close button sits at x 300 and the talk icon at 300-16-2 = 282.
    m_close->move(client.right() + 1 - 20, client.top());
    m_talk->move(client.right() + 1 - 20 - kTalkSize - 2, client.top() + 2);
    // The caption spans everything but the close button's 20 pixels.
    m_caption->setGeometry(0, client.top() + 2, std::max(0, client.width() - 20), 18);
    m_close->update();
}

void CChildView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The grey shows only where the video area does not cover, i.e. the title strip.
    p.fillRect(rect(), kGrey);
}

void CChildView::forward(PaneMouse what, const QPoint& local) {
    // mapToParent gives the page's coordinates; a pane without a parent passes the local point
    // unchanged.
    const QPoint point = parentWidget() ? mapToParent(local) : local;
    if (what == PaneMouse::RightUp) Trace("CChildView::OnRButtonUp rb up %d,%d\n", point.x(), point.y());
    if (what == PaneMouse::LeftDoubleClick)
        Trace("CChildView::OnLButtonDblClk rb up %d,%d\n", point.x(), point.y());
    emit mouseForwarded(what, point);
}

void CChildView::mousePressEvent(QMouseEvent* e) {
    // Only left presses are forwarded; for the right button only the release is.
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftDown, e->position().toPoint());
}

void CChildView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftUp, e->position().toPoint());
    if (e->button() == Qt::RightButton) forward(PaneMouse::RightUp, e->position().toPoint());
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) forward(PaneMouse::LeftDoubleClick, e->position().toPoint());
}

// Unless mouse tracking is switched on, Qt delivers moves only while a button is held.
void CChildView::mouseMoveEvent(QMouseEvent* e) {
    forward(PaneMouse::Move, e->position().toPoint());
}

} // namespace pelorin
