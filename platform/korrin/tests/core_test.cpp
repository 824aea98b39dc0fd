/*
 * Unit tests for stream inspection and the packet queue: codec detection from hand-made units and
 * from encoded test streams, the disposable-frame rule, the queue's dropping policy driven by
 * short scripts, and closing. Each table row carries a label that gtest prints on failure, so a
 * failing row is named. Every script runs on a fresh queue, pushing slices of one shared
 * zero-filled payload and popping without waiting.
 */
#include "nal_scan.h"
#include "packet_queue.h"
#include "test_stream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Parameter sets and IDR slices of either codec are recognised, also after other units; inter or
// trailing slices, bytes without a start code, a start code with nothing after it and empty input
// all give Unknown.
TEST(NalScan, DetectsCodecFromParameterSetsAndIdrSlices) {
    struct Case {
        const char* what;
        Bytes data;
        VideoCodec codec;
    };
    const Case cases[] = {
        {"H.264 SPS", {0, 0, 0, 1, 0x67, 0x4D, 0x00, 0x1E}, VideoCodec::H264},
        {"H.264 IDR slice alone", {0, 0, 1, 0x65, 0x88, 0x84}, VideoCodec::H264},
        {"H.264 SEI, then SPS", {0, 0, 0, 1, 0x06, 0x05, 0x10, 0, 0, 1, 0x67, 0x4D}, VideoCodec::H264},
        {"H.265 VPS", {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01}, VideoCodec::H265},
        {"H.265 IDR slice alone", {0, 0, 1, 0x26, 0x01, 0xAF}, VideoCodec::H265},
        {"H.264 inter slice (also no H.265 header)", {0, 0, 1, 0x41, 0x9A, 0x02}, VideoCodec::Unknown},
        {"H.265 trailing picture", {0, 0, 1, 0x02, 0x01, 0xD0}, VideoCodec::Unknown},
        {"no start code", {0x67, 0x4D, 0x00, 0x1E}, VideoCodec::Unknown},
        {"start code at the very end", {0xFF, 0, 0, 1}, VideoCodec::Unknown},
        {"empty", {}, VideoCodec::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectCodec(c.data.data(), c.data.size()), c.codec) << c.what;
}

// Only the first frame of each stream, a key frame, names its codec; the second is an inter frame
// that is not disposable.
TEST(NalScan, DetectsCodecOfEncodedStreams) {
    for (auto [codec, want] :
         {std::pair{test::Codec::H264, VideoCodec::H264}, {test::Codec::H265, VideoCodec::H265}}) {
        const auto frames = test::makeStream(codec, 3, 10);
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_TRUE(frames[0].key);
        EXPECT_EQ(detectCodec(frames[0].data.data(), frames[0].data.size()), want);
        EXPECT_EQ(detectCodec(frames[1].data.data(), frames[1].data.size()), VideoCodec::Unknown);
        EXPECT_FALSE(isDisposable(frames[1].data.data(), frames[1].data.size(), want));
    }
}

// A frame is disposable only when every slice in it is non-reference; parameter sets alone or a
// codec not known yet count as not disposable.
TEST(NalScan, DisposableOnlyWhenNoSliceIsReferenced) {
    struct Case {
        const char* what;
        Bytes data;
        VideoCodec codec;
        bool disposable;
    };
    const Case cases[] = {
        {"H.264 non-reference slice", {0, 0, 1, 0x01, 0x9A}, VideoCodec::H264, true},
        {"H.264 reference slice", {0, 0, 1, 0x41, 0x9A}, VideoCodec::H264, false},
        {"H.264 one of two slices referenced",
         {0, 0, 1, 0x01, 0x9A, 0, 0, 1, 0x41, 0x9A},
         VideoCodec::H264,
         false},
        {"H.264 parameter sets only", {0, 0, 1, 0x67, 0x4D, 0, 0, 1, 0x68, 0xEE}, VideoCodec::H264, false},
        {"H.265 TRAIL_N", {0, 0, 1, 0x00, 0x01, 0xD0}, VideoCodec::H265, true},
        {"H.265 TRAIL_R", {0, 0, 1, 0x02, 0x01, 0xD0}, VideoCodec::H265, false},
        {"codec not known yet", {0, 0, 1, 0x01, 0x9A}, VideoCodec::Unknown, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDisposable(c.data.data(), c.data.size(), c.codec), c.disposable) << c.what;
}

// A queue script: push frames (K key, P inter, D disposable inter) and pop, checking each result.
struct Step {
    // The pushed letter sets the key and disposable flags; pops check only whether the frame was a
    // key frame.
    char op; // 'K', 'P', 'D' push; 'o' pop expecting an inter frame, 'k' pop expecting a key frame
    int repeat = 1;
    // Checked on pushes only.
    PacketQueue::Push expect = PacketQueue::Push::Queued;
    // Bytes taken from the shared payload, so never more than its length.
    size_t size = 100;
};

void run(const std::vector<Step>& script) {
    PacketQueue queue;
    // Just covers the largest case, a key frame one byte over 8 MiB.
    const std::vector<uint8_t> payload((8u << 20) + 16, 0);
    // Counts steps from 1 so the trace names the failing one.
    int line = 0;
    for (const auto& step : script) {
        ++line;
        for (int i = 0; i < step.repeat; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << line << " repeat " << i);
            if (step.op == 'o' || step.op == 'k') {
                Packet p;
                // With a zero wait the frame must already be queued.
                ASSERT_EQ(queue.pop(p, 0), PacketQueue::Pop::Frame);
                EXPECT_EQ(p.key, step.op == 'k');
                queue.recycle(std::move(p));
            } else {
                EXPECT_EQ(queue.push(payload.data(), step.size, step.op == 'K', step.op == 'D', 0),
                          step.expect);
            }
        }
    }
}

using Push = PacketQueue::Push;

// Worked example, the full queue: one key and 49 inter frames make 50 queued, so the 51st is
// dropped; after popping the key and ten inter frames there is room again, yet three more inter
// frames are still dropped, and only the next key frame is queued. Likewise for bytes: a 5 MiB key
// plus a 4 MiB inter frame would pass 8 MiB, so the inter frame is dropped and so is the next one,
// up to the next key frame.
TEST(PacketQueue, LivePolicy) {
    struct Case {
        const char* what;
        std::vector<Step> script;
    };
    const Case cases[] = {
        {"keeps up: everything passes in order", {{'K'}, {'P', 3}, {'k'}, {'o', 3}}},
        {"a key frame while far behind replaces what waits", {{'K'}, {'P', 9}, {'K'}, {'k'}, {'P'}, {'o'}}},
        {"a key frame while a little behind does not", {{'K'}, {'P', 3}, {'K'}, {'k'}, {'o', 3}, {'k'}}},
        {"disposable frames go only while behind",
         {{'K'}, {'D'}, {'P', 6}, {'D', 1, Push::Dropped}, {'P'}, {'k'}, {'o', 8}}},
        {"a full queue drops up to the next key frame",
         {{'K'}, {'P', 49}, {'P', 1, Push::Dropped}, {'k'}, {'o', 10}, {'P', 3, Push::Dropped}, {'K'}}},
        {"the byte bound counts like the frame bound",
         {{'K', 1, Push::Queued, 5u << 20},
          {'P', 1, Push::Dropped, 4u << 20},
          {'P', 1, Push::Dropped},
          {'k'},
          {'K'}}},
        {"a key frame larger than the bound is refused",
         {{'K', 1, Push::Dropped, (8u << 20) + 1}, {'P', 1, Push::Dropped}, {'K'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.script);
    }
}

// Close wakes a reader blocked in a long pop with Closed, then refuses pushes and answers later
// pops with Closed at once.
TEST(PacketQueue, CloseRefusesInputAndReleasesTheReader) {
    PacketQueue queue;
    const uint8_t byte = 0;
    Packet idle;
    // An open, empty queue reports Idle once the wait runs out.
    EXPECT_EQ(queue.pop(idle, 1), PacketQueue::Pop::Idle);
    std::thread reader([&] {
        Packet p;
        EXPECT_EQ(queue.pop(p, 10000), PacketQueue::Pop::Closed);
    });
    // The reader may reach pop before or after close; either way it must get Closed instead of
    // waiting out its ten seconds.
    queue.close();
    reader.join();
    EXPECT_EQ(queue.push(&byte, 1, true, false, 0), Push::Closed);
    Packet p;
    EXPECT_EQ(queue.pop(p, 0), PacketQueue::Pop::Closed);
}

} // namespace
} // namespace korrin
