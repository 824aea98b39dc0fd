// Frames read from a byte stream: in step, after a header that does not fit
// the buffer, after a header cut short, and when the session breaks.
#include "live/frame_reader.h"

#include <P2P_API.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace pelorin;

namespace {

// The header magic the reader looks for; the last resync case builds one header with a different
// value.
constexpr uint32_t kMagic = 0x46524D48;

// Builds one frame: a header plus avlen payload bytes, or the header alone when avlen exceeds
// kMaxFramePayload.
std::vector<uint8_t> frame(uint32_t avtype, uint32_t seq, uint32_t avlen, uint32_t magic = kMagic) {
    // A header that does not fit comes without payload, as a broken camera sends it.
    std::vector<uint8_t> out(kFrameHeadSize + (avlen <= kMaxFramePayload ? avlen : 0));
    stFrameHead h;
    h.magic = magic;
    h.avlen = avlen;
    h.avtype = avtype;
    h.VideoFrameCount = seq;
    EncodeFrameHead(h, out.data());
    // Payload bytes follow from the frame number and offset, so readAll can rebuild any frame from
    // its header and compare it byte for byte.
    for (std::size_t i = kFrameHeadSize; i < out.size(); ++i)
        out[i] = uint8_t(seq + i);
    return out;
}

// The bytes of a channel as they arrive; reads never wait.
struct ByteStream {
    std::vector<uint8_t> bytes;
    std::size_t pos = 0;
    // Lowering visible hides the tail, as if those bytes had not arrived yet.
    std::size_t visible = SIZE_MAX; // bytes that have arrived so far
    bool broken = false;

    std::size_t arrived() const { return std::min(bytes.size(), visible); }

    void add(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    FrameChannel channel() {
        // The first function reports the bytes available past pos, and the closed-by-peer error
        // once the stream is broken. The second copies as many bytes as are both asked for and
        // available, and answers a short read with a timeout.
        return {[this](uint32_t* readSize) {
                    *readSize = uint32_t(arrived() - pos);
                    return broken ? P2P_ERR_CLOSED_BY_PEER : 0;
                },
                [this](uint8_t* buf, int32_t* size, uint32_t) {
                    const std::size_t n = std::min<std::size_t>(std::size_t(*size), arrived() - pos);
                    std::memcpy(buf, bytes.data() + pos, n);
                    pos += n;
                    const bool all = int32_t(n) == *size;
                    *size = int32_t(n);
                    return all ? 0 : P2P_ERR_TIMEOUT;
                }};
    }
};

// Reads until the stream runs dry; the sequence numbers of the frames read.
std::vector<uint32_t> readAll(FrameReader& reader, int limit = 1000) {
    std::vector<uint32_t> seqs;
    // The limit stops a reader that never goes idle from looping forever.
    for (int i = 0; i < limit; ++i) {
        const FrameReader::Step step = reader.next();
        // Idle means nothing more has arrived. Steps other than Frame, such as Dropped, are passed
        // over.
        if (step == FrameReader::Step::Idle || step == FrameReader::Step::Broken) break;
        if (step == FrameReader::Step::Frame) {
            const stFrameHead h = reader.head();
            const std::vector<uint8_t> expect = frame(h.avtype, h.VideoFrameCount, h.avlen);
            EXPECT_EQ(0, std::memcmp(reader.buffer(), expect.data(), expect.size()));
            seqs.push_back(h.VideoFrameCount);
        }
    }
    return seqs;
}

} // namespace

// Each case is one stream. An oversized header arrives without its payload, so the reader has to
// find the next magic in the bytes that follow rather than read the declared length. In the last
// case, a header with another magic inside that stretch is passed over.
TEST(FrameReader, ResynchronisesOnTheNextHeaderWithoutReadingPastTheBuffer) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<uint32_t> seqs;
        // The least number of oversized headers expected; the check treats it as either 0 or at
        // least 1.
        uint64_t oversized;
    } cases[] = {
        {"in step", {frame(1, 1, 900), frame(0, 0, 160), frame(2, 2, 300)}, {1, 0, 2}, 0},
        {"largest frame that fits", {frame(1, 1, 10), frame(2, 2, uint32_t(kMaxFramePayload))}, {1, 2}, 0},
        {"header far too long, nothing after it",
         {frame(1, 1, 100), frame(1, 9, 0x7FFFFFF0u), frame(2, 2, 100), frame(2, 3, 100)},
         {1, 2, 3},
         1},
        {"one byte too long",
         {frame(1, 1, 100), frame(2, 5, uint32_t(kMaxFramePayload + 1)), frame(1, 2, 50)},
         {1, 2},
         1},
        {"junk between frames",
         {frame(1, 1, 100), std::vector<uint8_t>(45, 0xEE), frame(1, 2, 100)},
         {1, 2},
         1},
        {"another magic is not taken while hunting",
         {frame(1, 1, 100), frame(1, 9, 0x7FFFFFF0u), frame(1, 8, 10, 0x11111111), frame(1, 2, 100)},
         {1, 2},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream stream;
        for (const auto& p : c.pieces)
            stream.add(p);
        // The second argument always answers true, so the reader is never asked to give up.
        FrameReader reader(stream.channel(), [] { return true; });
        EXPECT_EQ(readAll(reader), c.seqs);
        EXPECT_GE(reader.oversized(), std::min<uint64_t>(c.oversized, 1));
    }
}

// A header read that times out part-way keeps its bytes: the rest of that
// header arrives next.
TEST(FrameReader, AHeaderCutByATimeOutIsCompletedByTheBytesThatFollow) {
    ByteStream stream;
    stream.add(frame(1, 1, 100));
    stream.add(frame(2, 2, 100));
    stream.add(frame(2, 3, 100));
    // Frame 1 and 13 bytes of the next header are visible, so only frame 1 is read and the reader
    // is left hunting.
    stream.visible = frame(1, 1, 100).size() + 13;
    FrameReader reader(stream.channel(), [] { return true; });
    EXPECT_EQ(readAll(reader), std::vector<uint32_t>{1});
    EXPECT_TRUE(reader.hunting());
    // Once the rest arrives, frames 2 and 3 follow and no header is counted as oversized.
    stream.visible = SIZE_MAX;
    EXPECT_EQ(readAll(reader), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(reader.oversized(), 0u);
}

TEST(FrameReader, ABrokenSessionEndsTheReading) {
    ByteStream stream;
    stream.add(frame(1, 1, 100));
    stream.broken = true;
    FrameReader reader(stream.channel(), [] { return true; });
    // The broken status of the size query ends reading at once, even though a whole frame is
    // waiting.
    EXPECT_EQ(reader.next(), FrameReader::Step::Broken);
}

TEST(FrameReader, APayloadThatNeverCompletesIsGivenUpWhenAskedToStop) {
    ByteStream stream;
    std::vector<uint8_t> cut = frame(1, 1, 1000);
    // The header declares 1000 payload bytes, but only 10 follow it.
    cut.resize(kFrameHeadSize + 10);
    stream.add(cut);
    int polls = 0;
    // The stop callback answers true twice and false on the third call, which is when the frame is
    // dropped.
    FrameReader reader(stream.channel(), [&] { return ++polls < 3; });
    EXPECT_EQ(reader.next(), FrameReader::Step::Dropped);
    EXPECT_EQ(polls, 3);
}
