// Streams on real PortAudio: the file-backed ALSA device records exactly what is played.
#include "audrel/audrel.h"
#include "audrel/tests/audio_test_env.h"
#include "audrel/tests/trace_lines.h"
#include "audrel/wave_out_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace audrel {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the stream has room for another block.
bool WaitForRoom(const CWaveOutSound& sound) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // InBufNum minus OutBufNum counts blocks handed in but not yet returned; the loop polls every
    // millisecond until that drops below kMaxOutstandingBuffers or five seconds pass.
    while (sound.InBufNum() - sound.OutBufNum() >= kMaxOutstandingBuffers) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PortAudioPlaybackTest, SamplesComeOutInOrderAndComplete) {
    test::TempDir dir;
    const std::string out = dir.File("out.raw");
    test::UseFileDevice(out);

    std::vector<uint8_t> expected;
    {
        CWaveOutSound sound;
        const WaveFormat format = MakePcmFormat(1, 8000, 16);
        ASSERT_EQ(sound.Open(&format, 640), 1);
        // Short blocks between full ones: each must play only its own samples.
        const int lengths[] = {640, 320, 2, 640, 0, 100, 638, 640};
        // Samples count up from 1 across all blocks. One round is 2980 bytes, or 1490 samples, so
        // ten rounds end at 14900 with no wrap to 0, and every sample is distinct, which makes any
        // misordering visible.
        uint16_t sample = 1;
        for (int round = 0; round < 10; ++round)
            for (int length : lengths) {
                std::vector<uint8_t> block;
                // Low byte first, the little-endian order of 16-bit PCM; a length of 0 gives an
                // empty block that must add nothing.
                for (int i = 0; i < length / 2; ++i, ++sample) {
                    block.push_back(static_cast<uint8_t>(sample));
                    block.push_back(static_cast<uint8_t>(sample >> 8));
                }
                ASSERT_TRUE(WaitForRoom(sound));
                ASSERT_EQ(sound.SetSoundData(reinterpret_cast<const char*>(block.data()), length), 1);
                expected.insert(expected.end(), block.begin(), block.end());
            }
        sound.Close();
        // After Close every block handed in has come back as done.
        EXPECT_EQ(sound.OutBufNum(), sound.InBufNum());
    }
    // Read once the inner scope has destroyed the stream.
    EXPECT_TRUE(test::PlayedThenSilence(test::ReadFile(out), expected));
}

TEST(PortAudioPlaybackTest, FormatsTheDeviceCannotPlayLeaveTheStreamClosed) {
    struct Case {
        int channels, bits;
        const char* line;
    };
    const Case cases[] = {
        {1, 12, "waveOutOpen HR=32\n"},
        {0, 16, "waveOutOpen HR=32\n"},
    };
    test::TempDir dir;
    test::UseFileDevice(dir.File("out.raw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit");
        test::TraceLines trace;
        CWaveOutSound sound;
        const WaveFormat format = MakePcmFormat(c.channels, 8000, c.bits);
        // Both formats are refused: Open returns 0 and traces exactly one waveOutOpen line, and
        // the stream then rejects blocks.
        EXPECT_EQ(sound.Open(&format, 640), 0);
        EXPECT_EQ(trace.Starting("waveOutOpen"), std::vector<std::string>{c.line});
        const char block[64] = {};
        EXPECT_EQ(sound.SetSoundData(block, sizeof block), 0);
    }
}

TEST(PortAudioPlaybackTest, WithoutAnyDeviceOpenAudrelStillGivesAHandleThatRefusesBlocks) {
    test::UseNoDevice();
    test::TraceLines trace;
    void* handle = OpenAudrel(1, 8000, 16, 640);
    ASSERT_NE(handle, nullptr);
    // The opaque handle is the SoundRoot the exports use; dynamic_cast checks that it is a
    // CWaveOutSound before its counters are read.
    auto* sound = dynamic_cast<CWaveOutSound*>(static_cast<SoundRoot*>(handle));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(trace.Starting("waveOutOpen"), std::vector<std::string>{"waveOutOpen HR=2\n"});
    EXPECT_EQ(trace.Starting("CWaveOutSound faile"),
              std::vector<std::string>{"CWaveOutSound faile to createSoundbuffer    not init dsound\n"});

    const std::vector<char> block(640, 1);
    // Each of the three blocks is refused: AudrelBuf returns 0, no buffer is counted and no
    // SetSoundData line is traced.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AudrelBuf(handle, block.data(), 640), 0);
    EXPECT_EQ(sound->InBufNum(), 0);
    EXPECT_EQ(trace.Starting("CWaveOutSound::SetSoundData").size(), 0u);
    EXPECT_EQ(CloseAudrel(handle), 0);
}

} // namespace
} // namespace audrel
