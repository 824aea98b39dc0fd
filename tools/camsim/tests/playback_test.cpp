/*
 * Drives one Playback through start, pause, speed changes and seeks, and checks which frames each
 * stretch of wall time makes due, each reduced to a timestamp and a video-or-audio flag. The steps
 * share that Playback, so each expectation depends on the state the earlier steps left. Further
 * tests check three more things: the key-frame request is taken once after a start or seek,
 * playback ends at the last frame, and speed is bounded.
 */
#include "playback.h"

#include <gtest/gtest.h>

namespace camsim {
namespace {

using Due = Playback::Due;

// Reduces the due frames to (tts, video) pairs so that one EXPECT_EQ can compare a whole advance.
std::vector<std::pair<uint32_t, bool>> times(const std::vector<Due>& due) {
    std::vector<std::pair<uint32_t, bool>> t;
    for (const Due& d : due)
        t.emplace_back(d.tts, d.video);
    return t;
}

Recording tenSeconds() {
    Recording r;
    r.seconds = 10;
    return r;
}

// Wall time maps to recording time through the speed. At normal speed, 40 ms gives audio at 20 and
// video plus audio at 40. At double speed, 40 ms covers 80 ms of recording and gives only the
// video at 80 and 120, with no audio.
TEST(Playback, FramesFollowPauseSpeedAndSeek) {
    struct Step {
        const char* what;
        void (*act)(Playback&);
        uint32_t wallMs;
        std::vector<std::pair<uint32_t, bool>> expected; // tts, video
    };
    const Step steps[] = {
        {"start: the first frames at once",
         [](Playback& p) { p.start(tenSeconds()); },
         0,
         {{0, true}, {0, false}}},
        {"normal speed", [](Playback&) {}, 40, {{20, false}, {40, true}, {40, false}}},
        {"paused", [](Playback& p) { p.togglePause(); }, 200, {}},
        {"resumed", [](Playback& p) { p.togglePause(); }, 20, {{60, false}}},
        {"double speed, no sound", [](Playback& p) { p.faster(); }, 40, {{80, true}, {120, true}}},
        {"back to normal", [](Playback& p) { p.slower(); }, 20, {{140, false}, {160, true}, {160, false}}},
        {"seek to 9 s", [](Playback& p) { p.seek(9); }, 20, {{9000, true}, {9000, false}, {9020, false}}},
        {"seek past the end clamps and ends", [](Playback& p) { p.seek(99); }, 40, {}},
    };
    Playback p;
    // SCOPED_TRACE labels any failure with the step's description, because all steps run in order
    // on the same Playback.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(p);
        std::vector<Due> due;
        p.advance(s.wallMs, due);
        EXPECT_EQ(times(due), s.expected);
    }
    EXPECT_FALSE(p.active());
}

// Seeking to 9 s of a 10 s recording leaves one second: 25 video frames at 40 ms apart, and the
// last due item is audio at 9980. The 100-round bound ends the loop even if playback never goes
// inactive.
TEST(Playback, EndsAtTheLastFrameAndKeyFrameIsWantedAfterStartAndSeek) {
    Playback p;
    p.start(tenSeconds());
    EXPECT_TRUE(p.takeKeyFrameWanted());
    EXPECT_FALSE(p.takeKeyFrameWanted());
    p.seek(9);
    EXPECT_TRUE(p.takeKeyFrameWanted());
    std::vector<Due> due;
    for (int i = 0; i < 100 && p.active(); ++i)
        p.advance(100, due);
    EXPECT_FALSE(p.active());
    ASSERT_FALSE(due.empty());
    EXPECT_EQ(due.back().tts, 9980u);
    EXPECT_EQ(std::count_if(due.begin(), due.end(), [](const Due& d) { return d.video; }), 25);
}

// Ten calls each way go past both limits, so speed must stop exactly at 8 and at 1/8.
TEST(Playback, SpeedStaysWithinBounds) {
    Playback p;
    p.start(tenSeconds());
    for (int i = 0; i < 10; ++i)
        p.faster();
    EXPECT_EQ(p.speed(), 8.0);
    for (int i = 0; i < 10; ++i)
        p.slower();
    EXPECT_EQ(p.speed(), 1.0 / 8);
}

} // namespace
} // namespace camsim
