// The scaler on its own, at sizes that are and are not multiples of libswscale's pixel groups: it
// writes every pixel of the target and nothing around it, and puts the picture where libswscale's
// own one-step conversion puts it.
#include "scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace korrin {
namespace {

constexpr uint8_t kUntouched = 0x55;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A smooth 640x360 picture: a diagonal brightness ramp with colour changing across and down.
FramePtr makePicture() {
    FramePtr frame(av_frame_alloc());
    frame->width = 640;
    frame->height = 360;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 32) < 0) return nullptr;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(16 + (x + y) * 219 / 1000);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(64 + x * 128 / 320);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + y * 128 / 180);
        }
    return frame;
}

// libswscale's one step into a buffer with room past each row: where the picture belongs.
std::vector<uint8_t> reference(const AVFrame* frame, QSize size, int stride) {
    std::vector<uint8_t> out(size_t(stride) * size.height());
    const bool shrinking = size.width() <= frame->width && size.height() <= frame->height;
    SwsContext* context = sws_getContext(
        frame->width, frame->height, AV_PIX_FMT_YUV420P, size.width(), size.height(), AV_PIX_FMT_BGRA,
        shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {out.data()};
    const int dstStride[4] = {stride};
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(context);
    return out;
}

TEST(Scaler, WritesEveryPixelOfTheTargetAndNothingAroundIt) {
    const FramePtr picture = makePicture();
    ASSERT_TRUE(picture);
    Scaler scaler; // one scaler through every size, as a pane that is resized
    for (const QSize size :
         {QSize(1, 1), QSize(2, 1), QSize(7, 3), QSize(15, 2), QSize(16, 1), QSize(17, 5), QSize(31, 30),
          QSize(338, 159), QSize(337, 158), QSize(344, 160), QSize(480, 270), QSize(1361, 701)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // The target sits inside a larger surface, as a pane sits in its window.
        const int margin = 24, stride = 4 * (size.width() + 2 * margin);
        std::vector<uint8_t> surface(size_t(stride) * (size.height() + 2 * margin), kUntouched);
        uint8_t* target = surface.data() + margin * stride + margin * 4;
        ASSERT_TRUE(scaler.convert(picture.get(), size, target, stride));

        // Below about 30 pixels the ramp is steep enough that the colour's allowed pixel of shift
        // at an odd width moves it by more than the limit: there only the edges are checked.
        const bool compared = size.width() >= 30 && size.height() >= 30;
        const int refStride = 4 * (size.width() + 64);
        const std::vector<uint8_t> expected = reference(picture.get(), size, refStride);
        int outside = 0, opaque = 0, far = 0;
        for (int y = -margin; y < size.height() + margin; ++y)
            for (int x = -margin; x < size.width() + margin; ++x) {
                const uint8_t* p = target + y * stride + x * 4;
                const bool inside = x >= 0 && y >= 0 && x < size.width() && y < size.height();
                if (!inside) {
                    outside +=
                        p[0] != kUntouched || p[1] != kUntouched || p[2] != kUntouched || p[3] != kUntouched;
                    continue;
                }
                opaque += p[3] == 0xFF;
                const uint8_t* e = expected.data() + y * refStride + x * 4;
                for (int c = 0; c < 3 && compared; ++c)
                    far += std::abs(int(p[c]) - int(e[c])) > 12;
            }
        EXPECT_EQ(outside, 0) << "pixels around the target were written";
        EXPECT_EQ(opaque, size.width() * size.height()) << "every pixel is written, opaque";
        EXPECT_EQ(far, 0) << "the picture is where the one-step conversion puts it";
    }
}

} // namespace
} // namespace korrin
