// The stream's queue against a device the test drives.
#include "audrel/tests/test_wave_out.h"
#include "audrel/tests/trace_lines.h"
#include "audrel/wave_out_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace audrel {
namespace {

using namespace std::chrono_literals;
using test::TestWaveOut;

// This is both the buffer size and the usual block; at 8000 Hz mono 16-bit (16000 bytes per
// second) one block plays for 40 ms.
constexpr int kBlock = 640;

// Hands the stream a TestWaveOut but keeps a raw pointer to it, so tests can drive the device and
// read what it played after the stream owns it.
class WaveOutSoundTest : public ::testing::Test {
  protected:
    // openResult is given to the test device; NoDeviceTest passes kWaveBadDeviceId so that the
    // stream's Open fails.
    explicit WaveOutSoundTest(int openResult = kWaveOk)
        : m_owned(std::make_unique<TestWaveOut>(openResult)), device(m_owned.get()),
          sound(std::move(m_owned)) {}

    int OpenMono(int size = kBlock) {
        const WaveFormat format = MakePcmFormat(1, 8000, 16);
        return sound.Open(&format, size);
    }
    // A negative length builds an empty string but is still passed through, so the stream sees the
    // negative value.
    int Send(int length, char fill = 'x') {
        const std::string block(static_cast<size_t>(std::max(length, 0)), fill);
        return sound.SetSoundData(block.data(), length);
    }

    // Declared before sound, so it is destroyed after it and still collects the lines the stream's
    // destructor traces.
    test::TraceLines trace;

  private:
    // Declared before device and sound so it is built first: device copies its pointer, then sound
    // takes ownership and leaves it empty.
    std::unique_ptr<TestWaveOut> m_owned;

  protected:
    TestWaveOut* device;
    CWaveOutSound sound;
};

TEST_F(WaveOutSoundTest, OpensTheDeviceWithTheFormatAndStartsCountingFromZero) {
    ASSERT_EQ(OpenMono(), 1);
    const WaveFormat format = device->Format();
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.blockAlign, 2);
    EXPECT_EQ(format.avgBytesPerSec, 16000u);
    EXPECT_EQ(trace.Starting("waveOutOpen"), std::vector<std::string>{"waveOutOpen HR=0\n"});
    EXPECT_EQ(sound.InBufNum(), 0);
    EXPECT_EQ(sound.OutBufNum(), 0);
}

TEST_F(WaveOutSoundTest, NineteenOutstandingThenDroppedUntilABufferReturns) {
    ASSERT_EQ(OpenMono(), 1);
    for (int i = 0; i < kMaxOutstandingBuffers; ++i)
        ASSERT_EQ(Send(kBlock), 1) << "block " << i;

    // With 19 written and none back, in - out = 19 reaches kMaxOutstandingBuffers, so the block is
    // dropped with a trace.
    EXPECT_EQ(Send(kBlock), 0);
    EXPECT_EQ(sound.InBufNum(), 19);
    EXPECT_EQ(trace.Starting("CWaveOutSound::SetSoundData input too many"),
              std::vector<std::string>{
                  "CWaveOutSound::SetSoundData input too many buffer  m_inbufnum(19)-m_outbufnum(0)=19\n"});

    // Buffer 0 comes back, so in - out = 19 - 1 = 18 and one block fits again, into the last of
    // the 20 buffers.
    ASSERT_TRUE(device->ReturnOldest());
    EXPECT_EQ(sound.OutBufNum(), 1);
    EXPECT_FALSE(sound.Busy(0));
    EXPECT_TRUE(sound.Busy(1));

    EXPECT_EQ(Send(kBlock), 1);
    EXPECT_EQ(device->Written().back(), 19u);
    EXPECT_EQ(sound.InBufNum(), 20);
    EXPECT_EQ(Send(kBlock), 0) << "19 outstanding again";
}

TEST_F(WaveOutSoundTest, BlockLengthsAgainstTheBufferSize) {
    struct Case {
        int length;
        int queued;
        const char* line; // the trace line a dropped block leaves
    };
    const Case cases[] = {
        {kBlock, 1, nullptr},
        {kBlock + 1, 0, "CWaveOutSound::SetSoundData too len 641  m_dwTheSound=640\n"},
        {kBlock / 2, 1, nullptr}, // plays its 320 bytes, not the whole buffer
        {1, 1, nullptr},
        {0, 1, nullptr},
        {-1, 0, "CWaveOutSound::SetSoundData too len -1  m_dwTheSound=640\n"},
    };
    ASSERT_EQ(OpenMono(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Replaces the sink for this case only, so Starting sees just the line this block leaves.
        test::TraceLines lines;
        const size_t playedBefore = device->Played().size();
        EXPECT_EQ(Send(c.length, 'n'), c.queued);
        if (c.line) {
            EXPECT_EQ(lines.Starting("CWaveOutSound::SetSoundData too len"),
                      std::vector<std::string>{c.line});
        }
        // A dropped block never reached the device, so there is nothing to return.
        if (!c.queued) continue;
        ASSERT_TRUE(device->ReturnOldest());
        ASSERT_EQ(device->Played().size(), playedBefore + 1);
        // The device played exactly length bytes; for length 0 that is an empty block.
        EXPECT_EQ(device->Played().back(), std::vector<uint8_t>(static_cast<size_t>(c.length), 'n'));
    }
}

TEST_F(WaveOutSoundTest, RefusesBlocksBeforeOpenAndAfterClose) {
    EXPECT_EQ(Send(kBlock), 0) << "constructed closed";
    ASSERT_EQ(OpenMono(), 1);
    ASSERT_EQ(Send(kBlock), 1);
    // Null data with a positive length passes the count and size checks but is refused before any
    // copy.
    EXPECT_EQ(sound.SetSoundData(nullptr, 4), 0) << "no bytes to copy";
    sound.Close();
    EXPECT_EQ(Send(kBlock), 0);
    EXPECT_EQ(device->Written().size(), 1u);
}

class NoDeviceTest : public WaveOutSoundTest {
  protected:
    NoDeviceTest() : WaveOutSoundTest(kWaveBadDeviceId) {}
};

TEST_F(NoDeviceTest, StreamStaysSilentAndRefusesEveryBlock) {
    // Open fails, so the stream holds no device and each Send stops at the device check.
    EXPECT_EQ(OpenMono(), 0);
    EXPECT_EQ(trace.Starting("waveOutOpen"), std::vector<std::string>{"waveOutOpen HR=2\n"});
    EXPECT_EQ(Send(kBlock), 0);
    EXPECT_EQ(Send(1), 0);
    EXPECT_TRUE(device->Written().empty());
    // With no device open, Close only marks the stream closed and returns.
    sound.Close();
}

TEST_F(WaveOutSoundTest, CloseLetsASlowDevicePlayEveryQueuedBuffer) {
    ASSERT_EQ(OpenMono(), 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Send(kBlock), 1);
    // Buffers come back at a pace well inside Close's 40 + 500 ms stall limit, so Close keeps
    // waiting until all 10 are played.
    device->StartReturning(10ms);
    sound.Close();
    EXPECT_EQ(device->Played().size(), 10u);
    EXPECT_EQ(device->ResetReturned(), 0);
    EXPECT_EQ(sound.OutBufNum(), 10);
}

TEST_F(WaveOutSoundTest, CloseGivesUpOnAStalledDeviceAfterABoundedWait) {
    ASSERT_EQ(OpenMono(), 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Send(kBlock), 1);
    const auto start = std::chrono::steady_clock::now();
    sound.Close();
    const auto waited = std::chrono::steady_clock::now() - start;
    // One 640-byte buffer plays for 40 ms; no return for that long plus 500 ms means stalled.
    EXPECT_GE(waited, 540ms);
    EXPECT_LT(waited, 3s);
    // The device never returned anything; the Reset inside Close hands back all 5, which brings
    // OutBufNum to 5.
    EXPECT_EQ(device->ResetReturned(), 5);
    EXPECT_EQ(sound.OutBufNum(), 5);
    EXPECT_EQ(trace.Starting("CWaveOutSound::Close"),
              std::vector<std::string>{"CWaveOutSound::Close 5 buffers not returned\n"});
}

TEST_F(WaveOutSoundTest, WritersAndTheDeviceThreadShareTheQueueSafely) {
    ASSERT_EQ(OpenMono(), 1);
    device->StartReturning(20us);
    constexpr int kWriters = 2;
    constexpr int kBlocksEach = 200;
    std::atomic<int> queued = 0;
    std::atomic<int> dropped = 0;
    // Bounds each writer's loop, so a queue that never drains ends the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kBlocksEach && std::chrono::steady_clock::now() < deadline;) {
                // Writer 0 fills with 'a'..'h' and writer 1 with 'i'..'p', cycling per block, so
                // every block holds one byte value throughout.
                if (Send(kBlock, static_cast<char>('a' + w * 8 + i % 8))) {
                    ++queued;
                    ++i;
                } else {
                    ++dropped; // the queue is full: the caller is never made to wait
                    std::this_thread::yield();
                }
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    sound.Close();

    EXPECT_EQ(queued.load(), kWriters * kBlocksEach);
    // The device never held more than 19 buffers at once.
    EXPECT_LE(device->MaxQueued(), kMaxOutstandingBuffers);
    EXPECT_EQ(sound.InBufNum(), queued.load());
    EXPECT_EQ(sound.OutBufNum(), queued.load());
    const auto played = device->Played();
    // Every queued block was either played or handed back by Reset on Close.
    EXPECT_EQ(static_cast<int>(played.size()) + device->ResetReturned(), queued.load());
    for (const auto& block : played) // a block overwritten while queued would show two fills
        ASSERT_EQ(std::count(block.begin(), block.end(), block.front()), kBlock);
}

} // namespace
} // namespace audrel
