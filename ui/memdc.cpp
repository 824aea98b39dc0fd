/*
 * Implements CBMemDC. The constructor picks the rectangle, prepares a transparent or copied image
 * and a painter translated onto it. The destructor ends that painter and draws the image back onto
 * the target at the rectangle.
 */
#include "ui/memdc.h"

#include <QPaintDevice>

#include <cassert>

namespace pelorin {
namespace {

QRect targetClipBox(QPainter* target) {
    // The clip box is already in logical coordinates. Without clipping, the device is mapped back
    // through the inverse transform: after translate(7, 5), a 120 by 90 image gives (-7, -5, 120,
    // 90).
    if (target->hasClipping()) return target->clipBoundingRect().toAlignedRect();
    const QPaintDevice* device = target->device();
    // The device rectangle seen through the painter's transform.
    return target->transform().inverted().mapRect(QRect(0, 0, device->width(), device->height()));
}

} // namespace

CBMemDC::CBMemDC(QPainter* target, const QRect& rect, bool copyFirst)
    : m_pDC(target), m_isMemory(target && target->device()->devType() != QInternal::Printer) {
    assert(target && target->isActive());
    m_rect = rect.isEmpty() ? targetClipBox(target) : rect;
    if (!m_isMemory) return;
    // At least 1 by 1, so an empty rectangle still gives a usable image.
    m_bitmap = QImage(m_rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_bitmap.fill(Qt::transparent);
    if (copyFirst && target->device()->devType() == QInternal::Image) {
        const auto* source = static_cast<const QImage*>(target->device());
        // The rectangle in device pixels, where the target image is read.
        const QRect onDevice = target->transform().mapRect(m_rect);
        QPainter copy(&m_bitmap);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(QRect(QPoint(0, 0), m_bitmap.size()), *source, onDevice);
        m_copiedFirst = true;
    }
    m_painter.begin(&m_bitmap);
    m_painter.setRenderHints(target->renderHints());
    m_painter.setFont(target->font());
    // The window origin is the rectangle's top-left corner.
    m_painter.translate(-m_rect.topLeft());
}

CBMemDC::~CBMemDC() {
    if (!m_isMemory) return;
    m_painter.end();
    const auto mode = m_pDC->compositionMode();
    // After a copy-in the image already holds the target's pixels, so blending it again would
    // apply translucent drawing twice.
    if (m_copiedFirst) m_pDC->setCompositionMode(QPainter::CompositionMode_Source);
    m_pDC->drawImage(m_rect.topLeft(), m_bitmap);
    m_pDC->setCompositionMode(mode);
}

} // namespace pelorin
