#include "video_view.h"

#include "picture_exchange.h"

#include <QEvent>
#include <QPainter>

namespace korrin {

VideoView::VideoView(QWidget* target, std::shared_ptr<PictureExchange> exchange)
    : QWidget(target), m_exchange(std::move(exchange)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    cover(target);
}

void VideoView::moveTo(QWidget* target) {
    if (QWidget* old = parentWidget()) old->removeEventFilter(this);
    setParent(target);
    cover(target);
}

void VideoView::cover(QWidget* target) {
    target->installEventFilter(this);
    setGeometry(target->rect());
    m_exchange->setWantedSize(size());
    show();
}

bool VideoView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parentWidget()) setGeometry(parentWidget()->rect());
    return false;
}

void VideoView::resizeEvent(QResizeEvent*) {
    m_exchange->setWantedSize(size());
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage* picture = m_exchange->takeLatest();
    if (!picture || picture->isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A picture of another size only shows between a resize and the next decoded frame.
    if (picture->size() == size())
        painter.drawImage(0, 0, *picture);
    else
        painter.drawImage(rect(), *picture);
}

} // namespace korrin
