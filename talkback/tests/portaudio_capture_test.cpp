// The capture class through PortAudio against software devices: the
// file-backed ALSA device (fast, not paced), no device at all, and a paced
// sound server whose microphone the test feeds (and ends, to see the
// microphone go away mid-stream). CTest runs each test in its own process,
// so each picks its own audio world before PortAudio starts.
#include "audrel/tests/audio_test_env.h"
#include "audrel/tests/pulse_server.h"
#include "device/user_prompts.h"
#include "talkback/dxcatutre.h"
#include "talkback/tests/microphone_feed.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

struct Collected {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    bool partial = false;

    static void Take(const uint8_t* pcm, int32_t count, void* self) {
        auto* c = static_cast<Collected*>(self);
        std::lock_guard lock(c->mutex);
        if (count != 640) c->partial = true;
        c->bytes.insert(c->bytes.end(), pcm, pcm + count);
    }
    std::size_t Size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
    bool WaitFor(std::size_t size, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Size() < size && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return Size() >= size;
    }
};

} // namespace

TEST(PortAudioCapture, FileDeviceDeliversTheInputFromItsFirstByte) {
    audrel::test::TempDir dir;
    const auto pcm = test::KnownPcm(400);
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    audrel::test::UseFileDevice("/dev/null");
    setenv("AUDIO_TEST_IN", dir.File("in.raw").c_str(), 1);
    TakeRecordedPrompts();

    Collected got;
    CDXCatutre capture;
    capture.SetCallback(&got, &Collected::Take);
    ASSERT_TRUE(capture.Open(1, 8000, 16));
    ASSERT_TRUE(capture.Start());
    // The device is not paced: it may run ahead of the thread and fill the
    // ring, which then drops the newest samples. The first ring's worth is
    // always whole.
    const std::size_t ringWorth = 15 * 640;
    EXPECT_TRUE(got.WaitFor(ringWorth, 3000ms));
    EXPECT_TRUE(capture.Stop());
    EXPECT_FALSE(capture.ThreadRunning());
    EXPECT_TRUE(capture.Close());
    EXPECT_FALSE(got.partial);
    ASSERT_GE(got.bytes.size(), ringWorth);
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.begin() + ringWorth, pcm.begin()));
    EXPECT_TRUE(TakeRecordedPrompts().empty());
}

TEST(PortAudioCapture, WithoutAnyDeviceOpenSaysSoOnceAndStartRefuses) {
    audrel::test::UseNoDevice();
    TakeRecordedPrompts();
    CDXCatutre capture;
    EXPECT_FALSE(capture.Open(1, 8000, 16));
    const auto prompts = TakeRecordedPrompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "没有检测音频输入设备，请安装驱动");
    EXPECT_EQ(prompts[0].caption, "error");
    EXPECT_FALSE(capture.Start());
    EXPECT_FALSE(capture.ThreadRunning());
    EXPECT_FALSE(capture.Stop());
    EXPECT_TRUE(capture.Close());
}

class PacedMicrophone : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!audrel::test::PulseServer::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
        m_server = std::make_unique<audrel::test::PulseServer>(m_dir.File("pulse"));
        ASSERT_TRUE(m_server->Running());
        m_server->UseAsDefaultDevice();
        TakeRecordedPrompts();
    }
    bool StartCapture() {
        capture.SetCallback(&got, &Collected::Take);
        return capture.Open(1, 8000, 16) && capture.Start();
    }
    audrel::test::TempDir m_dir;
    std::unique_ptr<audrel::test::PulseServer> m_server;
    Collected got;
    CDXCatutre capture;
};

TEST_F(PacedMicrophone, SpeechArrivesByteForByteInWholeBlocks) {
    ASSERT_TRUE(StartCapture());
    test::MicrophoneFeed mic(m_dir.File("pulse/mic.fifo"));
    ASSERT_TRUE(mic.Opened());
    const auto pcm = test::KnownPcm(25); // one second
    mic.Speak(pcm);
    EXPECT_TRUE(got.WaitFor(pcm.size(), 4000ms));
    // The microphone has fallen silent: the stop must not wait for it.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
    EXPECT_TRUE(capture.Close());
    EXPECT_FALSE(got.partial);
    EXPECT_EQ(got.bytes, pcm);
}

TEST_F(PacedMicrophone, ServerGoneMidStreamIsSeenAndTheCaptureEndsCleanly) {
    ASSERT_TRUE(StartCapture());
    test::MicrophoneFeed mic(m_dir.File("pulse/mic.fifo"));
    mic.Speak(test::KnownPcm(10));
    ASSERT_TRUE(got.WaitFor(5 * 640, 3000ms));
    EXPECT_FALSE(capture.DeviceFailed());

    // The sound server dies the way an unplugged microphone's driver does.
    std::ifstream pidFile(m_dir.File("pulse/pid"));
    pid_t server = 0;
    ASSERT_TRUE(pidFile >> server);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!capture.DeviceFailed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(capture.DeviceFailed());
    const auto before = std::chrono::steady_clock::now();
    capture.Stop();
    EXPECT_TRUE(capture.Close());
    EXPECT_FALSE(capture.ThreadRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
}

namespace {

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Amplitude of `hz` in 8000 Hz samples (a single-bin Fourier sum).
double Level(const std::vector<int16_t>& samples, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / 8000;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(samples.size());
}

} // namespace

TEST_F(PacedMicrophone, AMicrophoneRecordingAt48kHzIsConvertedTo8000Hz) {
    CDXCatutre at48k(MakePortAudioCapture(48000));
    Collected converted;
    at48k.SetCallback(&converted, &Collected::Take);
    ASSERT_TRUE(at48k.Open(1, 8000, 16));
    ASSERT_TRUE(at48k.Start());
    // A 1 kHz tone and one at 3 kHz, for a second each.
    std::vector<uint8_t> tone(2 * 16000);
    for (std::size_t i = 0; i < tone.size() / 2; ++i) {
        const double hz = i < 8000 ? 1000 : 3000;
        const auto sample =
            static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * hz * double(i) / 8000));
        tone[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        tone[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
    test::MicrophoneFeed mic(m_dir.File("pulse/mic.fifo"));
    mic.Speak(tone);
    mic.Finish();
    EXPECT_TRUE(converted.WaitFor(tone.size() - 4 * 640, 2000ms));
    EXPECT_TRUE(at48k.Stop());
    EXPECT_TRUE(at48k.Close());
    EXPECT_FALSE(converted.partial);
    // The converted sound is as long as the spoken one and carries both tones
    // at their level (the server's own conversion to 48 kHz comes first).
    const std::vector<int16_t> got = Samples(converted.bytes);
    ASSERT_GE(got.size(), 14000u);
    const std::vector<int16_t> first(got.begin() + 1000, got.begin() + 7000);
    const std::vector<int16_t> second(got.begin() + 9000, got.begin() + 14000);
    EXPECT_NEAR(Level(first, 1000), 8000, 1200);
    EXPECT_NEAR(Level(second, 3000), 8000, 1600);
    EXPECT_LT(Level(first, 3000), 400);
}
