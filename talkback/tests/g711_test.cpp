/*
 * Checks the G.711 encoder and decoder in two ways: a table of single samples is encoded and
 * decoded back under each law, then tables of buffer arguments check the return values. Encode
 * takes its input length in bytes of 16-bit PCM and returns the number of codes written. Decode
 * takes a count of codes and returns the number of PCM bytes written. The encode cases also check
 * that nothing is written past the reported count.
 */
#include "g711.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct SampleCase {
    int16_t sample;
    unsigned char law;
    unsigned char code; // what the sample encodes to
    int16_t decoded;    // what that code decodes back to
};

// Zero, the smallest negative step, both full-scale ends (mu-law's clip lands beyond the last
// segment), and a law flag other than 1 still meaning mu-law.
constexpr SampleCase kSampleCases[] = {
    {0, G711_ALAW, 0xD5, 8},         {-1, G711_ALAW, 0x55, -8},         {-9, G711_ALAW, 0x55, -8},
    {32767, G711_ALAW, 0xAA, 32256}, {-32768, G711_ALAW, 0x2A, -32256}, {0, G711_ULAW, 0xFF, 0},
    {32767, G711_ULAW, 0x80, 32124}, {-32768, G711_ULAW, 0x00, -32124}, {0, 2, 0xFF, 0},
};

TEST(G711, KnownSamplesEncodeAndDecode) {
    for (const auto& c : kSampleCases) {
        // The law is cast to int so the trace prints it as a number, not as a character.
        SCOPED_TRACE(testing::Message() << "sample " << c.sample << " law " << int(c.law));
        unsigned char code = 0;
        // The length is in bytes, so 2 bytes is one sample and the result is one code.
        ASSERT_EQ(G711Encode(&c.sample, &code, 2, c.law), 1);
        EXPECT_EQ(code, c.code);
        int16_t back = 0;
        // The count is in codes, so decoding 1 code returns 2 bytes.
        ASSERT_EQ(G711Decode(&code, &back, 1, c.law), 2);
        EXPECT_EQ(back, c.decoded);
    }
}

TEST(G711, BufferArgumentsAndResults) {
    std::array<int16_t, 4> pcm{100, -100, 2000, -2000};
    std::array<unsigned char, 4> codes{};
    const unsigned char sentinel = 0x5A;
    struct EncodeCase {
        const char* what;
        const int16_t* in;
        unsigned char* out;
        int bytes;
        int result;
    };
    const EncodeCase encodes[] = {
        {"null input", nullptr, codes.data(), 8, -1},
        {"null output", pcm.data(), nullptr, 8, -1},
        {"zero length", pcm.data(), codes.data(), 0, -1},
        {"negative length", pcm.data(), codes.data(), -2, -1},
        {"one byte is no sample", pcm.data(), codes.data(), 1, 0},
        {"odd byte dropped", pcm.data(), codes.data(), 7, 3},
        {"whole buffer", pcm.data(), codes.data(), 8, 4},
    };
    for (const auto& c : encodes) {
        SCOPED_TRACE(c.what);
        // The buffer is refilled before each case, so bytes from an earlier case cannot hide a
        // stray write.
        codes.fill(sentinel);
        EXPECT_EQ(G711Encode(c.in, c.out, c.bytes, G711_ALAW), c.result);
        // Error results count as zero bytes written, so every byte must keep the sentinel. For 7
        // bytes the result is 3 and codes[3] must stay 0x5A, which shows the odd trailing byte is
        // not encoded.
        const int written = c.result > 0 ? c.result : 0;
        for (int i = written; i < 4; ++i)
            EXPECT_EQ(codes[i], sentinel) << "byte " << i << " written past the result";
    }

    struct DecodeCase {
        const char* what;
        const unsigned char* in;
        int16_t* out;
        int count;
        int result;
    };
    // Unlike encode, a zero or negative decode count returns 0 rather than -1. Only null pointers
    // give -1, and 4 codes give 8 bytes.
    const DecodeCase decodes[] = {
        {"null input", nullptr, pcm.data(), 4, -1},       {"null output", codes.data(), nullptr, 4, -1},
        {"zero count", codes.data(), pcm.data(), 0, 0},   {"negative count", codes.data(), pcm.data(), -3, 0},
        {"whole buffer", codes.data(), pcm.data(), 4, 8},
    };
    for (const auto& c : decodes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G711Decode(c.in, c.out, c.count, G711_ULAW), c.result);
    }
}

} // namespace
