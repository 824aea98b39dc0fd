/*
 * Tests FrameReassembler by building frames with encodeFrameHeader and feeding them through its
 * free space in reads of chosen sizes. Each step of feed copies at most freeBytes() into
 * freeSpace() and then calls commit with that count, so the handler sees whatever the reassembler
 * delivers after each read. Recorder copies each delivered message and counts oversize notices. A
 * table of streams and read patterns is checked against the expected messages and oversize count.
 * Further tests cover reset() and a message that fills the buffer exactly.
 */
#include "frame_reassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linkvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Defaulted equality lets EXPECT_EQ compare whole vectors of delivered messages. sn is 16 bits:
// the cases expect the first two bytes of the 32-bit wire field, so 0x00070000 arrives as 7.
struct Message {
    uint16_t cmd;
    uint16_t sn;
    Bytes body;
    bool operator==(const Message&) const = default;
};

// dalen is passed apart from the body, so a header can claim more bytes than follow it, as the
// 0xFFFFFFFF case does.
Bytes frame(uint16_t cmd, uint32_t sn, const Bytes& body, uint32_t dalen) {
    Bytes out(kFrameHeaderSize);
    encodeFrameHeader(out.data(), cmd, sn, dalen);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes frame(uint16_t cmd, uint32_t sn, const Bytes& body) {
    return frame(cmd, sn, body, static_cast<uint32_t>(body.size()));
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Produces a frame one byte short, which must stay undelivered.
Bytes withoutLastByte(Bytes b) {
    b.pop_back();
    return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Recorder : FrameReassembler::Handler {
    std::vector<Message> messages;
    int oversize = 0;
    // The body is copied during the call, because it is read through a pointer rather than kept.
    void onMessage(const ReceivedHeader& h, const uint8_t* body) override {
        messages.push_back({h.cmd, h.sn, Bytes(body, body + h.dalen)});
    }
    void onOversize(const ReceivedHeader&) override { ++oversize; }
};

// Feeds the stream in reads of the given sizes (the last size repeats).
Recorder feed(FrameReassembler& r, const Bytes& stream, const std::vector<std::size_t>& reads) {
    Recorder rec;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < stream.size(); ++i) {
        // n is capped three ways: the requested read, what is left of the stream, and the free
        // space. With reads {5, 100}, the first step copies 5 bytes and every later step asks for
        // 100.
        std::size_t n = std::min({reads[std::min(i, reads.size() - 1)], stream.size() - pos, r.freeBytes()});
        std::copy_n(stream.begin() + static_cast<long>(pos), n, r.freeSpace());
        r.commit(n, rec);
        pos += n;
    }
    return rec;
}

struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::size_t> reads;
    std::vector<Message> expected;
    int oversize;
};

} // namespace

TEST(FrameReassembler, DeliversWholeMessagesInOrderHoweverTheReadsSplitThem) {
    const std::size_t capacity = 64;
    // 64 body bytes plus the header exceed the 64-byte capacity, so any frame carrying this body
    // is oversize.
    const Bytes big(capacity, 'x'); // header + this can never fit
    const Case cases[] = {
        {"two messages in one read",
         frame(1, 0x00070000, text("ab")) + frame(2, 0x00080000, text("cde")),
         {1000},
         {{1, 7, text("ab")}, {2, 8, text("cde")}},
         0},
        {"one message split into single bytes", frame(3, 0, text("hello")), {1}, {{3, 0, text("hello")}}, 0},
        {"split inside the header", frame(4, 0, text("xy")), {5, 100}, {{4, 0, text("xy")}}, 0},
        {"three stray bytes first", text("abc") + frame(5, 0, text("z")), {1000}, {{5, 0, text("z")}}, 0},
        {"dalen 0", frame(6, 0, {}), {1000}, {{6, 0, {}}}, 0},
        {"sn bytes 00 01 00 02 give 1", frame(7, 0x00010002, {}), {1000}, {{7, 1, {}}}, 0},
        {"an incomplete message waits", withoutLastByte(frame(8, 0, text("abcdef"))), {1000}, {}, 0},
        {"too long for the buffer: skipped, the next one is delivered",
         frame(9, 0, big) + frame(10, 0, text("ok")),
         {7},
         {{10, 0, text("ok")}},
         1},
        {"magic bytes inside a skipped body do not resynchronise early",
         frame(9, 0, frame(11, 0, text("fake")) + big) + frame(12, 0, {}),
         {1000},
         {{12, 0, {}}},
         1},
        {"largest dalen: nothing delivered, nothing overflows",
         frame(9, 0, text("abc"), 0xFFFFFFFF),
         {3},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReassembler r(capacity);
        const Recorder rec = feed(r, c.stream, c.reads);
        EXPECT_EQ(rec.messages, c.expected);
        EXPECT_EQ(rec.oversize, c.oversize);
        // After every stream, some space must remain free, so a buffer left full and stuck would
        // fail here.
        EXPECT_GT(r.freeBytes(), 0u);
    }
}

TEST(FrameReassembler, ResetDropsAPartialMessage) {
    FrameReassembler r(64);
    const Bytes first = frame(1, 0, text("abcdef"));
    // Leaves the first message two bytes short, so its partial bytes sit in the buffer when
    // reset() is called.
    feed(r, Bytes(first.begin(), first.end() - 2), {1000});
    r.reset();
    const Recorder rec = feed(r, frame(2, 0, text("ok")), {1000});
    EXPECT_EQ(rec.messages, (std::vector<Message>{{2, 0, text("ok")}}));
    // After reset() and one whole message, the buffer holds nothing.
    EXPECT_EQ(r.fill(), 0u);
}

TEST(FrameReassembler, AMessageFillingTheWholeBufferIsDelivered) {
    FrameReassembler r(64);
    // The header plus this body is exactly the 64-byte capacity, fed in reads of 10 bytes.
    const Bytes body(64 - kFrameHeaderSize, 'q');
    const Recorder rec = feed(r, frame(1, 0, body), {10});
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].body, body);
    EXPECT_EQ(rec.oversize, 0);
}
