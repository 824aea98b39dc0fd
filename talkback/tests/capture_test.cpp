// The capture ring, its block delivery and the capture class over a device
// the test drives; the rate conversion for devices that do not offer 8000 Hz.
#include "device/user_prompts.h"
#include "talkback/capture_ring.h"
#include "talkback/dxcatutre.h"
#include "talkback/resampler.h"
#include "talkback/tests/driven_capture_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

constexpr int kBlock = CaptureRing::kBlockSize;

// Bytes whose value tells where they came from.
std::vector<uint8_t> Counting(std::size_t count, uint32_t from = 0) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

// The mutex guards against the capture thread calling Take while the test thread reads Size or the
// vectors.
struct Delivered {
    std::mutex mutex;
    std::vector<const uint8_t*> where;
    std::vector<int32_t> sizes;
    std::vector<uint8_t> bytes;

    static void Take(const uint8_t* pcm, int32_t count, void* self) {
        auto* d = static_cast<Delivered*>(self);
        std::lock_guard lock(d->mutex);
        d->where.push_back(pcm);
        d->sizes.push_back(count);
        d->bytes.insert(d->bytes.end(), pcm, pcm + count);
    }
    std::size_t Size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
};

} // namespace

TEST(CaptureRing, WrappingRunComesOutTailFirstThenHeadEachFromItsOwnMemory) {
    CaptureRing ring;
    Delivered d;
    const auto first = Counting(15 * kBlock);
    ASSERT_EQ(ring.Write(first.data(), first.size()), first.size());
    ASSERT_EQ(ring.Deliver(&Delivered::Take, &d), 15 * kBlock);
    // After 15 blocks the read position is block 15, the last one in a ring of 16.
    ASSERT_EQ(ring.NextReadOffset(), 15u * kBlock);

    // Three blocks: one fits before the end of the ring, two wrap to its start.
    const auto wrapped = Counting(3 * kBlock, 15 * kBlock);
    ASSERT_EQ(ring.Write(wrapped.data(), wrapped.size()), wrapped.size());
    d.where.clear();
    d.bytes.clear();
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), 3 * kBlock);
    ASSERT_EQ(d.where.size(), 3u);
    // The pointers point into the ring's own memory, so a run that wraps is split into separate
    // callbacks.
    EXPECT_EQ(d.where[0], ring.Data() + 15 * kBlock);
    EXPECT_EQ(d.where[1], ring.Data());
    EXPECT_EQ(d.where[2], ring.Data() + kBlock);
    EXPECT_EQ(d.bytes, wrapped);
    // (15 + 3) × 640 mod 10240 = 1280, which is the start of block 2.
    EXPECT_EQ(ring.NextReadOffset(), (15u * kBlock + 3u * kBlock) % CaptureRing::kBufferSize);
}

TEST(CaptureRing, OnlyWholeBlocksAreDelivered) {
    CaptureRing ring;
    Delivered d;
    const auto bytes = Counting(2 * kBlock);
    // 638 bytes complete no block.
    ring.Write(bytes.data(), kBlock - 2);
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), 0);
    EXPECT_FALSE(ring.WaitForBlock(0ms)) << "woken before a block was complete";

    // 638 + 102 = 740 bytes, which is one full block plus 100.
    ring.Write(bytes.data() + kBlock - 2, 102); // completes one, starts another
    EXPECT_TRUE(ring.WaitForBlock(0ms));
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), kBlock);
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), 0);
    EXPECT_EQ(d.sizes, std::vector<int32_t>{kBlock});
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kBlock));

    // A null callback consumes the blocks silently.
    ring.Write(bytes.data(), kBlock - 100);
    // The earlier 100 plus 540 complete the second block, which goes to no callback.
    EXPECT_EQ(ring.Deliver(nullptr, nullptr), kBlock);
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), 0);
}

TEST(CaptureRing, AFullRingDropsTheNewestAndKeepsWhatIsUnread) {
    CaptureRing ring;
    Delivered d;
    const auto bytes = Counting(20 * kBlock);
    const std::size_t stored = ring.Write(bytes.data(), bytes.size());
    // The ring stores at most 10238 bytes, which is 15 whole blocks plus 638. A further write then
    // stores nothing.
    EXPECT_EQ(stored, std::size_t(CaptureRing::kBufferSize - 2));
    EXPECT_EQ(ring.Write(bytes.data(), kBlock), 0u);
    EXPECT_EQ(ring.Deliver(&Delivered::Take, &d), 15 * kBlock);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15 * kBlock));
}

class DrivenCapture : public ::testing::Test {
  protected:
    // Clears prompts recorded by earlier tests, so each test sees only its own.
    void SetUp() override { TakeRecordedPrompts(); }
    std::unique_ptr<CDXCatutre> Make() {
        // The device writes into the shared m_device, so the test can feed its ring and read its
        // flags.
        return std::make_unique<CDXCatutre>(std::make_unique<test::DrivenCaptureDevice>(m_device));
    }
    test::DrivenDeviceState m_device;
    Delivered m_delivered;
};

TEST_F(DrivenCapture, BlocksReachTheCallbackInOrderAndStopIsQuick) {
    auto capture = Make();
    capture->SetCallback(&m_delivered, &Delivered::Take);
    ASSERT_TRUE(capture->Open(1, 8000, 16));
    EXPECT_EQ(m_device.format.blockAlign, 2);
    EXPECT_EQ(m_device.format.avgBytesPerSec, 16000);
    EXPECT_EQ(capture->BlockSize(), 640);
    EXPECT_EQ(capture->BufferSize(), 10240);
    ASSERT_TRUE(capture->Start());
    EXPECT_TRUE(m_device.started);
    EXPECT_TRUE(capture->ThreadRunning());

    // Forty blocks, written in uneven pieces the way a device delivers them,
    // paced so the ring (15 blocks) never fills.
    const auto bytes = Counting(40 * kBlock);
    for (std::size_t at = 0; at < bytes.size();) {
        // Pieces are even and range from 2 × 37 = 74 up to 2 × 436 = 872 bytes.
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 2 * (37 + at % 400));
        while (m_device.ring->Write(bytes.data() + at, piece) == 0)
            std::this_thread::sleep_for(1ms);
        at += piece;
        // Waits while more than 8 blocks are unread, which keeps the writer below the 15 blocks
        // the ring holds.
        while (at - m_delivered.Size() > 8 * kBlock)
            std::this_thread::sleep_for(1ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (m_delivered.Size() < bytes.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    {
        std::lock_guard lock(m_delivered.mutex);
        EXPECT_EQ(m_delivered.bytes, bytes);
        for (const int32_t size : m_delivered.sizes)
            ASSERT_EQ(size, 640);
    }

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture->Stop());
    // Well under the 100 ms pass and the 1000 ms limit, which shows that Wake ends the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 150ms);
    EXPECT_FALSE(capture->ThreadRunning());
    EXPECT_FALSE(m_device.started);
    EXPECT_TRUE(capture->Close());
    EXPECT_EQ(m_device.ring, nullptr);
    // A successful run shows no box.
    EXPECT_TRUE(TakeRecordedPrompts().empty());
}

TEST_F(DrivenCapture, RestartAfterStopServesANewThread) {
    auto capture = Make();
    capture->SetCallback(&m_delivered, &Delivered::Take);
    ASSERT_TRUE(capture->Open(1, 8000, 16));
    ASSERT_TRUE(capture->Start());
    ASSERT_TRUE(capture->Stop());
    // Start joins the stopped thread and clears m_stop before the new thread runs.
    ASSERT_TRUE(capture->Start());
    EXPECT_TRUE(capture->ThreadRunning());
    const auto bytes = Counting(kBlock);
    m_device.ring->Write(bytes.data(), bytes.size());
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (m_delivered.Size() < bytes.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(m_delivered.Size(), bytes.size());
    // The destructor's Close joins the running thread.
    capture.reset(); // deleting a running object ends its thread
}

TEST_F(DrivenCapture, SetUpFailuresShowTheirBoxAndStartRefusesWithoutAThread) {
    struct Case {
        const char* name;
        bool present;
        int deviceError, bufferError;
        const char* text;
    };
    const Case cases[] = {
        {"no input device", false, 0, 0, "没有检测音频输入设备，请安装驱动"},
        {"device creation", true, -9996, 0, "创建音频采集模块失败.err=-9996"},
        {"buffer creation", true, 0, -9997, "创建音频采集缓存.err=-9997"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.present = c.present;
        m_device.createDeviceError = c.deviceError;
        m_device.createBufferError = c.bufferError;
        auto capture = Make();
        capture->SetCallback(&m_delivered, &Delivered::Take);
        EXPECT_FALSE(capture->Open(1, 8000, 16));
        const auto prompts = TakeRecordedPrompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, c.text);
        EXPECT_EQ(prompts[0].caption, "error");
        EXPECT_FALSE(capture->Start());
        EXPECT_FALSE(capture->ThreadRunning());
        // With no buffer, Stop reports false but leaves nothing running.
        EXPECT_FALSE(capture->Stop());
        EXPECT_TRUE(capture->Close());
    }
}

TEST_F(DrivenCapture, StopRightAfterConstructionRefusesAndDeletes) {
    auto capture = Make();
    EXPECT_FALSE(capture->Stop());
    EXPECT_FALSE(capture->Start());
    capture.reset();
    // Nothing was enumerated or created, so Close releases no device.
    EXPECT_EQ(m_device.deviceReleases, 0);
}

namespace {

std::vector<int16_t> Tone(int rate, double hz, double seconds, double amplitude = 10000) {
    std::vector<int16_t> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return samples;
}

// Amplitude of `hz` in `samples` (a single-bin Fourier sum, skipping the start).
double Level(const std::vector<int16_t>& samples, int rate, double hz) {
    double re = 0, im = 0;
    // Skips the first tenth, where the filter history still starts from zeros.
    const std::size_t from = samples.size() / 10;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    // The 2/N scale turns the bin into a sine's amplitude, so a 10000 tone reads about 10000.
    return 2 * std::hypot(re, im) / double(samples.size() - from);
}

// Converted in uneven pieces, as a device's callbacks hand them over.
std::vector<int16_t> Convert(int from, const std::vector<int16_t>& in) {
    Resampler resampler(from, 8000);
    std::vector<int16_t> out;
    for (std::size_t at = 0; at < in.size();) {
        // Pieces of 100 to 432 samples land on varying output phases.
        const std::size_t piece = std::min<std::size_t>(in.size() - at, 100 + at % 333);
        std::vector<int16_t> part(resampler.MaxOutput(piece));
        part.resize(resampler.Process(in.data() + at, piece, part.data()));
        out.insert(out.end(), part.begin(), part.end());
        at += piece;
    }
    return out;
}

} // namespace

TEST(Resampler, DeviceRatesBecome8000HzKeepingSpeechAndRemovingWhatWouldFoldBack) {
    // 16000 Hz has step 2 and 2 × 32 + 1 = 65 taps; 44100 Hz has a step that is not whole.
    for (const int rate : {48000, 44100, 16000}) {
        SCOPED_TRACE(rate);
        const auto speech = Convert(rate, Tone(rate, 1000, 1.0));
        // One second at 8000 Hz gives about 8000 outputs.
        EXPECT_NEAR(double(speech.size()), 8000.0, 2.0);
        EXPECT_NEAR(Level(speech, 8000, 1000), 10000, 600);
        // The top of the telephone band still passes.
        EXPECT_NEAR(Level(Convert(rate, Tone(rate, 3000, 1.0)), 8000, 3000), 10000, 1200);
        // 6 kHz would fold back to 2 kHz at 8000 Hz.
        const auto high = Convert(rate, Tone(rate, 6000, 1.0));
        // 6000 Hz folds to 8000 − 6000 = 2000 Hz, which is where the leak is measured.
        EXPECT_LT(Level(high, 8000, 2000), 500);
    }
}
