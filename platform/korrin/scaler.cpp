#include "scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace korrin {
namespace {

constexpr int kGroup = 16;   // the widest group of pixels libswscale writes at once
constexpr int kPadding = 64; // room past each row of the YUV image for the same

// Makes `slot` convert a block of the YUV image of that size; true when it could.
bool makeConverter(SwsContext*& slot, int width, int height, int flags) {
    slot = sws_getContext(width, height, AV_PIX_FMT_YUV422P, width, height, AV_PIX_FMT_BGRA, flags, nullptr,
                          nullptr, nullptr);
    return slot != nullptr;
}

} // namespace

Scaler::~Scaler() {
    release();
}

void Scaler::release() {
    sws_freeContext(m_resize);
    sws_freeContext(m_body);
    sws_freeContext(m_right);
    sws_freeContext(m_bottom);
    m_resize = m_body = m_right = m_bottom = nullptr;
    av_freep(&m_yuv.data[0]);
    m_yuv = {};
    m_size = {};
    m_bodyWidth = m_bodyHeight = 0;
}

// The converters depend only on the size; the resizing step also on the picture, and is looked up
// for each frame.
bool Scaler::prepare(QSize size) {
    if (size == m_size) return true;
    release();
    const int width = size.width(), height = size.height();
    if (av_image_alloc(m_yuv.data, m_yuv.linesize, width + kPadding, height, AV_PIX_FMT_YUV422P, kPadding) < 0)
        return false;
    m_bodyWidth = width / kGroup * kGroup;
    m_bodyHeight = height / 2 * 2;
    // The vector converter is libswscale's choice for pairs of rows at the default rounding; the
    // exact rounding keeps the narrow right block on the general path.
    const bool made = (m_bodyWidth == 0 || m_bodyHeight == 0 ||
                       makeConverter(m_body, m_bodyWidth, m_bodyHeight, SWS_POINT)) &&
                      (width == m_bodyWidth ||
                       makeConverter(m_right, width - m_bodyWidth, height, SWS_POINT | SWS_ACCURATE_RND)) &&
                      (height == m_bodyHeight || m_bodyWidth == 0 ||
                       makeConverter(m_bottom, m_bodyWidth, 1, SWS_POINT));
    if (!made) {
        release();
        return false;
    }
    m_size = size;
    return true;
}

void Scaler::convertBlock(SwsContext* context, int x, int y, int height, uint8_t* pixels, int stride) const {
    const uint8_t* planes[4] = {m_yuv.data[0] + y * m_yuv.linesize[0] + x,
                                m_yuv.data[1] + y * m_yuv.linesize[1] + x / 2,
                                m_yuv.data[2] + y * m_yuv.linesize[2] + x / 2, nullptr};
    uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(context, planes, m_yuv.linesize, 0, height, dst, dstStride);
}

void Scaler::convertBlockPadded(SwsContext* context, int x, int y, int width, int height, uint8_t* pixels,
                                int stride) {
    const QSize padded(width + kGroup, height);
    if (m_padded.width() < padded.width() || m_padded.height() < padded.height())
        m_padded = QImage(padded.expandedTo(m_padded.size()), QImage::Format_RGB32);
    const int paddedStride = static_cast<int>(m_padded.bytesPerLine());
    convertBlock(context, x, y, height, m_padded.bits(), paddedStride);
    const uint8_t* from = m_padded.constBits();
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + row * stride, from + row * paddedStride, static_cast<size_t>(width) * 4);
}

bool Scaler::convert(const AVFrame* frame, QSize size, uint8_t* pixels, int stride) {
    if (size.width() < 1 || size.height() < 1 || frame->width < 1 || frame->height < 1) return false;
    if (!prepare(size)) return false;
    const int width = size.width(), height = size.height();
    // Shrinking, the fast bilinear filter looks the same at pane size and costs about half.
    const bool shrinking = width <= frame->width && height <= frame->height;
    m_resize = sws_getCachedContext(m_resize, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_YUV422P,
                                    shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_resize) return false;
    if (sws_scale(m_resize, frame->data, frame->linesize, 0, frame->height, m_yuv.data, m_yuv.linesize) <= 0)
        return false;

    if (m_body) convertBlock(m_body, 0, 0, m_bodyHeight, pixels, stride);
    if (m_right)
        convertBlockPadded(m_right, m_bodyWidth, 0, width - m_bodyWidth, height, pixels + m_bodyWidth * 4, stride);
    if (m_bottom)
        convertBlockPadded(m_bottom, 0, m_bodyHeight, m_bodyWidth, 1, pixels + m_bodyHeight * stride, stride);
    return true;
}

bool Scaler::convert(const AVFrame* frame, QSize size, QImage& out) {
    if (size.width() < 1 || size.height() < 1) return false;
    if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
    if (out.isNull()) return false;
    return convert(frame, size, out.bits(), static_cast<int>(out.bytesPerLine()));
}

} // namespace korrin
