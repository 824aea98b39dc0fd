#include "video_view.h"

#include "picture_exchange.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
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

// When the painter draws into a 32-bit image at one pixel per pixel, only shifted, the picture is
// scaled straight into the view's place in it: one write, where an image of the view's own would
// be written, then read and copied again.
bool VideoView::scaleIntoSurface(QPainter& painter, const AVFrame* picture) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    auto* surface = static_cast<QImage*>(device);
    // A surface shared with another image would be copied by the first write into it, away from
    // the painter that draws there.
    if (!surface->isDetached()) return false;
    const QImage::Format format = surface->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || surface->devicePixelRatio() != 1.0) return false;
    const QRect place = transform.mapRect(rect());
    if (place.size() != size() || !surface->rect().contains(place)) return false;
    uint8_t* first = surface->scanLine(place.y()) + 4 * place.x();
    return m_scaler.convert(picture, size(), first, static_cast<int>(surface->bytesPerLine()));
}

void VideoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const AVFrame* picture = m_exchange->takeLatest();
    if (!picture) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Straight into the surface only when all of the view is to be painted: a part left out is
    // covered by something that must not be overwritten.
    if (event->region() == QRegion(rect()) && scaleIntoSurface(painter, picture)) return;
    if (m_scaler.convert(picture, size(), m_image))
        painter.drawImage(0, 0, m_image);
    else
        painter.fillRect(rect(), Qt::black);
}

} // namespace korrin
