/*
 * Pins the header's wire format against hand-written byte arrays. The tests check the byte order
 * of encoding, the zeroed reserved word, the decoder's 16-bit sn with the reserved bytes ignored,
 * and that both magic bytes are required.
 */
#include "frame_codec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace linkvane;

TEST(FrameCodec, EncodesBigEndianWithMagicAndZeroReserved) {
    uint8_t out[kFrameHeaderSize];
    // Filling the buffer with 0xEE first shows that encoding writes every byte, including the
    // reserved word.
    std::fill(std::begin(out), std::end(out), 0xEE);
    encodeFrameHeader(out, 0x0102, 0x03040506, 0x0708090A);
    const std::vector<uint8_t> expected{0x5A, 0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                        0x07, 0x08, 0x09, 0x0A, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(out, out + kFrameHeaderSize), expected);
}

TEST(FrameCodec, DecodesOnlyTheUpperHalfOfSnAndIgnoresReserved) {
    // The sn bytes 00 01 00 02 must decode as 1, which shows bytes 6 and 7 are dropped. The
    // reserved bytes set to 0xFF must not change the result.
    const uint8_t in[kFrameHeaderSize] = {0x5A, 0x5A, 0x01, 0x00, 0x00, 0x01, 0x00, 0x02,
                                          0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(startsWithFrameMagic(in));
    const ReceivedHeader header = decodeFrameHeader(in);
    EXPECT_EQ(header.cmd, 256);
    EXPECT_EQ(header.sn, 1);
    EXPECT_EQ(header.dalen, 256u);
}

TEST(FrameCodec, MagicNeedsBothBytes) {
    // One correct byte on either side, and a different repeated byte, must all fail.
    const uint8_t cases[][2] = {{0x5A, 0x00}, {0x00, 0x5A}, {0xA5, 0xA5}};
    for (const auto& bytes : cases)
        EXPECT_FALSE(startsWithFrameMagic(bytes));
}
