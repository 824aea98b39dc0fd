// Decodes the camera's video with FFmpeg and reads back what the picture
// says: the frame number row and the overlay must survive exactly.
#include "picture.h"
#include "video_source.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "h264_decoder.h"

#include <cstring>

namespace camsim {
namespace {

struct SizeCase {
    int width, height;
};

class VideoSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(VideoSizes, FramesDecodeWithTheirNumberAndOverlayIntact) {
    const SizeCase sz = GetParam();
    VideoSource source(sz.width, sz.height);
    test::H264Decoder decoder;
    std::vector<int> keys;
    for (int i = 0; i < 120; ++i) {
        OverlayState s{"Yard", clockText(1700000000 + i / 25), i >= 70 ? -2 : 0, i >= 70 ? 1 : 0,
                       uint32_t(1000 + i)};
        bool key = false;
        auto au = source.next(s, key);
        ASSERT_FALSE(au.empty());
        if (key) keys.push_back(i);
        const AVFrame* f = decoder.decode(au);
        ASSERT_NE(f, nullptr) << "frame " << i;
        ASSERT_EQ(f->width, sz.width);
        ASSERT_EQ(f->height, sz.height);
        EXPECT_EQ(readFrameNumber(f->data[0], f->width, f->linesize[0]), uint32_t(1000 + i)) << "frame " << i;
        Yuv expected(roundUpToMacroblock(sz.width), kOverlayRows);
        drawOverlay(expected, s);
        for (int row = 0; row < kOverlayRows; ++row)
            ASSERT_EQ(std::memcmp(f->data[0] + row * f->linesize[0],
                                  &expected.y[size_t(row) * expected.width], size_t(sz.width)),
                      0)
                << "frame " << i << " row " << row;
    }
    // A key frame opens each GOP and follows every move of the view.
    EXPECT_EQ(keys, (std::vector<int>{0, 50, 70}));
}

INSTANTIATE_TEST_SUITE_P(Qualities, VideoSizes,
                         testing::Values(SizeCase{1280, 720}, SizeCase{640, 360}, SizeCase{320, 180}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(VideoSource, KeyFrameCarriesParameterSetsAndOthersAreSmall) {
    VideoSource source(640, 360);
    OverlayState s{"Cam", "2026-12-12 10:00:00", 0, 0, 1};
    bool key = false;
    auto first = source.next(s, key);
    ASSERT_TRUE(key);
    // Annex-B: SPS (type 7) then PPS (type 8) at the start.
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first[4] & 0x1F, 7);
    s.frameNumber = 2;
    auto second = source.next(s, key);
    EXPECT_FALSE(key);
    EXPECT_LT(second.size(), 2000u); // only the changed blocks are sent
}

} // namespace
} // namespace camsim
