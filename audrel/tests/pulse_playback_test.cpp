// A stream on a sound server that plays in real time: buffers come back at the pace of playing, and
// closing lets the queued audio play out instead of cutting it off.
#include "audrel/tests/audio_test_env.h"
#include "audrel/tests/pulse_server.h"
#include "audrel/tests/trace_lines.h"
#include "audrel/wave_out_sound.h"

#include <gtest/gtest.h>

#include <numeric>

namespace audrel {
namespace {

TEST(PulsePlaybackTest, CloseLetsTheQueuedAudioPlayOut) {
    if (!test::PulseServer::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    test::TempDir dir;
    test::PulseServer server(dir.File("pulse"));
    ASSERT_TRUE(server.Running());
    server.UseAsDefaultDevice();
    test::TraceLines trace;

    // 400 ms of a rising ramp: far more than the device takes in at once.
    constexpr int kBlocks = 10;
    std::vector<int16_t> payload(kBlocks * 320);
    std::iota(payload.begin(), payload.end(), int16_t{1000});
    CWaveOutSound sound;
    const WaveFormat format = MakePcmFormat(1, 8000, 16);
    ASSERT_EQ(sound.Open(&format, 640), 1);
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(sound.SetSoundData(reinterpret_cast<const char*>(payload.data() + i * 320), 640), 1);
    EXPECT_LT(sound.OutBufNum(), kBlocks) << "a paced device cannot have played it all yet";
    sound.Close();

    EXPECT_EQ(sound.OutBufNum(), kBlocks);
    EXPECT_TRUE(trace.Starting("CWaveOutSound::Close").empty()) << "nothing was cut off";
    EXPECT_TRUE(server.WaitForSamples(payload, 3000)) << "the whole ramp reached the speaker, in order";
}

} // namespace
} // namespace audrel
