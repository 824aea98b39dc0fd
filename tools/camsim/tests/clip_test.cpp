// A clip file cut back into the access units that were written into it:
// multi-slice key frames stay whole, key frames without parameter sets get
// the clip's, and a session loops the clip and restarts at a key frame.
#include "clip.h"
#include "video_source.h"

#include "h264_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace camsim {
namespace {

constexpr int kFrames = 60; // key frames at 0 and 50

// Writes the camera's own frames 1..kFrames to a file; the parameter sets of
// the second key frame are left out when `bareSecondKey`.
std::string writeClip(bool bareSecondKey, std::vector<Bytes>& units) {
    VideoSource source(320, 180);
    char path[] = "/tmp/camsim-clip-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kFrames; ++i) {
        OverlayState s{"Clip", clockText(1700000000), 0, 0, uint32_t(i + 1)};
        bool key = false;
        Bytes au = source.next(s, key);
        if (bareSecondKey && key && i > 0) {
            // SPS and PPS come first: skip to the third start code.
            size_t at = 0;
            for (int codes = 0; codes < 3; ++at)
                if (au[at] == 0 && au[at + 1] == 0 && au[at + 2] == 1) ++codes;
            au.erase(au.begin(), au.begin() + long(at - 1 - (au[at - 2] == 0 ? 1 : 0)));
        }
        out.write(reinterpret_cast<const char*>(au.data()), long(au.size()));
        units.push_back(au);
    }
    return path;
}

TEST(Clip, IsCutIntoTheWrittenFramesAndLoopsFromItsKeyFrames) {
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "second key frame without parameter sets" : "parameter sets at each key frame");
        std::vector<Bytes> written;
        const std::string path = writeClip(bare, written);
        std::string error;
        const auto clip = loadClip(path, error);
        std::remove(path.c_str());
        ASSERT_TRUE(clip) << error;
        ASSERT_EQ(clip->units.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(clip->units[size_t(i)].key, i == 0 || i == 50) << i;
            if (!bare || i != 50) {
                EXPECT_EQ(clip->units[size_t(i)].bytes, written[size_t(i)]) << i;
            }
        }

        // A fresh decoder starts at the second key frame: it must carry SPS and PPS.
        ClipCursor cursor(clip);
        bool key = false;
        for (int i = 0; i < 55; ++i)
            cursor.next(key);
        cursor.forceKeyFrame();
        test::H264Decoder decoder;
        for (uint32_t expect : {51u, 52u}) {
            const Bytes& au = cursor.next(key);
            EXPECT_EQ(key, expect == 51);
            EXPECT_EQ(decoder.frameNumber(au), expect);
        }
        for (int i = 52; i < kFrames; ++i)
            cursor.next(key);
        EXPECT_EQ(decoder.frameNumber(cursor.next(key)), 1u) << "loops to the start";
        EXPECT_TRUE(key);
    }
}

TEST(Clip, AFileWithoutKeyFrameIsRefused) {
    std::string error;
    EXPECT_FALSE(loadClip("/nonexistent/clip.h264", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    char path[] = "/tmp/camsim-clip-XXXXXX";
    const int fd = mkstemp(path);
    const char junk[] = "\0\0\1\x41\x9a junk without a key frame";
    ASSERT_EQ(write(fd, junk, sizeof junk), ssize_t(sizeof junk));
    close(fd);
    EXPECT_FALSE(loadClip(path, error));
    std::remove(path);
}

} // namespace
} // namespace camsim
