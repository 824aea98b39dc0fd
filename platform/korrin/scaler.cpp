#include "scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace korrin {
namespace {

constexpr int kGroup = 16;   // the widest group of pixels libswscale writes at once
constexpr int kPadding = 64; // room past each row of the YUV image for the same

// The YUV image between the two steps and the padded image of the edge blocks, one set per thread.
struct Workspace {
    uint8_t* yuv[4] = {};
    int linesize[4] = {};
    QSize capacity;
    QImage padded;

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() { av_freep(&yuv[0]); }

    // Room for a picture of `size` with padding past each row and one row more than the picture:
    // an odd last row is doubled there to make a pair.
    bool fit(QSize size) {
        const QSize needed(size.width() + kPadding, size.height() + 1);
        if (capacity.width() >= needed.width() && capacity.height() >= needed.height()) return true;
        av_freep(&yuv[0]);
        capacity = capacity.expandedTo(needed);
        if (av_image_alloc(yuv, linesize, capacity.width(), capacity.height(), AV_PIX_FMT_YUV422P,
                           kPadding) >= 0)
            return true;
        capacity = {};
        return false;
    }

    // Converts rows [y, y + height) of the YUV image from column x by `context` into `pixels`.
    void convertBlock(SwsContext* context, int x, int y, int height, uint8_t* pixels, int stride) const {
        const uint8_t* planes[4] = {yuv[0] + y * linesize[0] + x, yuv[1] + y * linesize[1] + x / 2,
                                    yuv[2] + y * linesize[2] + x / 2, nullptr};
        uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        sws_scale(context, planes, linesize, 0, height, dst, dstStride);
    }

    // Converts `block` of the YUV image into the padded image and copies its part `kept` to the
    // same place in `pixels` (both in the picture's coordinates).
    void convertBlockPadded(SwsContext* context, QRect block, QRect kept, uint8_t* pixels, int stride) {
        const QSize room(block.width() + kGroup, block.height());
        if (padded.width() < room.width() || padded.height() < room.height())
            padded = QImage(room.expandedTo(padded.size()), QImage::Format_RGB32);
        const int paddedStride = static_cast<int>(padded.bytesPerLine());
        convertBlock(context, block.x(), block.y(), block.height(), padded.bits(), paddedStride);
        for (int row = kept.top(); row <= kept.bottom(); ++row)
            std::memcpy(pixels + row * stride + kept.x() * 4,
                        padded.constScanLine(row - block.y()) + (kept.x() - block.x()) * 4,
                        static_cast<size_t>(kept.width()) * 4);
    }

    // Makes the picture's rows a whole number of pairs by doubling an odd last one.
    void pairLastRow(QSize size) {
        if (size.height() % 2 == 0) return;
        const int widths[3] = {size.width(), (size.width() + 1) / 2, (size.width() + 1) / 2};
        for (int plane = 0; plane < 3; ++plane) {
            uint8_t* last = yuv[plane] + (size.height() - 1) * linesize[plane];
            std::memcpy(last + linesize[plane], last, static_cast<size_t>(widths[plane]));
        }
    }
};

thread_local Workspace t_workspace;

// Where the blocks of a target of `size` lie.
struct Blocks {
    int bodyWidth;    // whole groups of 16 columns
    int bodyHeight;   // whole pairs of rows
    int pairedHeight; // the rows with an odd last one doubled
    int rightStart;   // the right block's first column: even, where a colour sample starts, and at
                      // least a group from the right edge where the picture is that wide
};

Blocks blocksOf(QSize size) {
    const int width = size.width(), height = size.height();
    return {width / kGroup * kGroup, height / 2 * 2, (height + 1) / 2 * 2,
            std::max(0, width - kGroup) / 2 * 2};
}

// Makes `slot` convert a block of the YUV image of that size; true when it could. At an even
// height this is libswscale's vector converter.
bool makeConverter(SwsContext*& slot, int width, int height) {
    slot = sws_getContext(width, height, AV_PIX_FMT_YUV422P, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                          nullptr, nullptr, nullptr);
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
    m_size = {};
}

// The converters depend only on the size; the resizing step also on the picture, and is looked up
// for each frame.
bool Scaler::prepare(QSize size) {
    if (size == m_size) return true;
    release();
    const int width = size.width(), height = size.height();
    const Blocks b = blocksOf(size);
    const bool made =
        (b.bodyWidth == 0 || b.bodyHeight == 0 || makeConverter(m_body, b.bodyWidth, b.bodyHeight)) &&
        (width == b.bodyWidth || makeConverter(m_right, width - b.rightStart, b.pairedHeight)) &&
        (height == b.bodyHeight || b.bodyWidth == 0 || makeConverter(m_bottom, b.bodyWidth, 2));
    if (!made) {
        release();
        return false;
    }
    m_size = size;
    return true;
}

bool Scaler::convert(const AVFrame* frame, QSize size, uint8_t* pixels, int stride) {
    if (size.width() < 1 || size.height() < 1 || frame->width < 1 || frame->height < 1) return false;
    Workspace& work = t_workspace;
    if (!prepare(size) || !work.fit(size)) return false;
    const int width = size.width(), height = size.height();
    // Shrinking, the fast bilinear filter looks the same at pane size and costs about half.
    const bool shrinking = width <= frame->width && height <= frame->height;
    m_resize = sws_getCachedContext(
        m_resize, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
        AV_PIX_FMT_YUV422P, shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_resize) return false;
    if (sws_scale(m_resize, frame->data, frame->linesize, 0, frame->height, work.yuv, work.linesize) <= 0)
        return false;
    work.pairLastRow(size);

    const Blocks b = blocksOf(size);
    if (m_body) work.convertBlock(m_body, 0, 0, b.bodyHeight, pixels, stride);
    if (m_right)
        work.convertBlockPadded(m_right, QRect(b.rightStart, 0, width - b.rightStart, b.pairedHeight),
                                QRect(b.bodyWidth, 0, width - b.bodyWidth, height), pixels, stride);
    if (m_bottom)
        work.convertBlockPadded(m_bottom, QRect(0, height - 1, b.bodyWidth, 2),
                                QRect(0, height - 1, b.bodyWidth, 1), pixels, stride);
    return true;
}

bool Scaler::convert(const AVFrame* frame, QSize size, QImage& out) {
    if (size.width() < 1 || size.height() < 1) return false;
    if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
    if (out.isNull()) return false;
    return convert(frame, size, out.bits(), static_cast<int>(out.bytesPerLine()));
}

} // namespace korrin
