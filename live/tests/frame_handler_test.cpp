// The frame handler of a live device on its own: player opening, rate,
// gap reports, stopped and resetting streams.
#include "app/diagnostics.h"
#include "live/live_frame_handler.h"

#include <MMPlayer.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelorin;

namespace {

// Sets up one device shown in pane 3, a window for that pane only, a clock the test moves by hand,
// and a list of the frame numbers the record hook sees.
class FrameHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_window.resize(320, 180);
        // Only pane 3 gets a window, matching the device's paneIndex.
        m_env.paneWindow = [this](int pane) { return pane == 3 ? &m_window : nullptr; };
        m_env.record = [this](int, DeviceRecord&, const stFrameHead& h, const uint8_t*) {
            m_recorded.push_back(h.VideoFrameCount);
        };
        m_env.tick = [this] { return m_now; };
        m_dev.paneIndex = 3;
        m_dev.liveStopped = false;
        m_dev.videoWidth = 640;
        m_dev.videoHeight = 360;
        // Keeps only the lost-frame trace messages, which the gap test compares word for word.
        SetTraceSink([this](const char* m) {
            if (std::string(m).rfind("lost video frame", 0) == 0) m_gaps.push_back(m);
        });
    }
    void TearDown() override {
        SetTraceSink(nullptr);
        if (m_dev.player != -1) MMPlayer_Close(m_dev.player);
    }
    // Builds a header with an 8-byte zero payload for the given type and number, and hands it to
    // DoavData as channel 0.
    void feed(uint32_t avtype, uint32_t seq) {
        uint8_t frame[kFrameHeadSize + 8] = {};
        stFrameHead h;
        h.avlen = 8;
        h.avtype = avtype;
        h.VideoFrameCount = seq;
        EncodeFrameHead(h, frame);
        DoavData(m_env, 0, m_dev, frame);
    }

    QWidget m_window;
    LiveFrameEnv m_env;
    DeviceRecord m_dev;
    uint32_t m_now = 1000;
    std::vector<uint32_t> m_recorded;
    std::vector<std::string> m_gaps;
};

} // namespace

TEST_F(FrameHandlerTest, APlayerOpensAtTheFirstKeyFrameOnly) {
    // Type 2 video and type 0 audio that arrive before the first type 1 frame leave the player
    // closed, yet every frame is still recorded.
    feed(2, 1);
    feed(0, 0);
    EXPECT_EQ(m_dev.player, -1);
    feed(1, 2);
    EXPECT_NE(m_dev.player, -1);
    EXPECT_EQ(m_recorded, (std::vector<uint32_t>{1, 0, 2}));
}

TEST_F(FrameHandlerTest, AStoppedStreamDropsEveryFrameBeforeRecording) {
    m_dev.liveStopped = true;
    feed(1, 1);
    EXPECT_EQ(m_dev.player, -1);
    EXPECT_TRUE(m_recorded.empty());
}

TEST_F(FrameHandlerTest, RateIsMeasuredOverTenVideoFrames) {
    struct Case {
        uint32_t stepMs;
        int32_t rate;
    } cases[] = {{40, 25}, {100, 10}, {0, 10}}; // ten frames in one tick keep the last rate
    for (int i = 0; i < 10; ++i) {              // the first ten set the starting tick
        m_now += 40;
        feed(2, 0);
    }
    // Ten frames 40 ms apart span 400 ms, which gives 25 per second; ten frames 100 ms apart span
    // 1000 ms, which gives 10 per second.
    for (const Case& c : cases) {
        for (int i = 0; i < 10; ++i) {
            m_now += c.stepMs;
            feed(2, 0);
            feed(0, 0); // audio does not count
        }
        EXPECT_EQ(m_dev.frameRate, c.rate) << c.stepMs;
    }
}

TEST_F(FrameHandlerTest, GapsAreReportedAgainstTheLastNumberBeforeThem) {
    feed(1, 6);
    // Clearing the last number after the key frame makes 7 count as in step.
    m_dev.lastVideoSeq = 0;
    m_gaps.clear();
    for (uint32_t seq : {7u, 8u, 8u})
        feed(2, seq);
    EXPECT_TRUE(m_gaps.empty());
    // A duplicate 8 is no gap. Both 10 and 11 are reported against 8, which stays the last number.
    feed(2, 10);
    feed(2, 11);
    ASSERT_EQ(m_gaps.size(), 2u);
    EXPECT_EQ(m_gaps[0], "lost video frame lastsn=8,cursn=10\n");
    EXPECT_EQ(m_gaps[1], "lost video frame lastsn=8,cursn=11\n");
    EXPECT_EQ(m_dev.lastVideoSeq, 8);
}

TEST_F(FrameHandlerTest, AfterAResetOnlyAKeyFrameResumesTheStream) {
    feed(1, 1);
    m_dev.avReset = true;
    // While the stream is resetting, video that is not a key frame and audio are dropped, and the
    // flag stays set.
    feed(2, 2);
    feed(0, 0);
    EXPECT_TRUE(m_dev.avReset);
    // Key frame 40 clears the reset and becomes the last number, so the player has seen only the
    // two key frames.
    feed(1, 40);
    EXPECT_FALSE(m_dev.avReset);
    EXPECT_EQ(m_dev.lastVideoSeq, 40);
    MMPlayerStats stats{};
    ASSERT_EQ(MMPlayer_GetStats(m_dev.player, &stats), 0);
    EXPECT_EQ(stats.videoIn, 2u); // the two key frames
    EXPECT_EQ(stats.audioIn, 0u);
}
