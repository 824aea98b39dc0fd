#include "scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace korrin {

Scaler::~Scaler() {
    sws_freeContext(m_context);
}

bool Scaler::convert(const AVFrame* frame, QSize size, uint8_t* pixels, int stride) {
    if (size.width() < 1 || size.height() < 1 || frame->width < 1 || frame->height < 1) return false;
    // Shrinking, the fast bilinear filter looks the same at pane size and costs about half.
    const bool shrinking = size.width() <= frame->width && size.height() <= frame->height;
    m_context = sws_getCachedContext(m_context, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), size.width(), size.height(),
                                     AV_PIX_FMT_BGRA, shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_context) return false;
    uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    return sws_scale(m_context, frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

bool Scaler::convert(const AVFrame* frame, QSize size, QImage& out) {
    if (size.width() < 1 || size.height() < 1) return false;
    if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
    if (out.isNull()) return false;
    return convert(frame, size, out.bits(), static_cast<int>(out.bytesPerLine()));
}

} // namespace korrin
