/*
 * Checks MakePcmFormat against a table of cases. Each case gives the arguments and the channel
 * count, block alignment and byte rate the record must carry, while the tag, rate, bits and extra
 * size are compared with fixed or passed values. SCOPED_TRACE labels any failure with its case.
 */
#include "audrel/wave_format.h"

#include <gtest/gtest.h>

namespace audrel {
namespace {

TEST(WaveFormatTest, DerivesBlockAlignAndByteRate) {
    struct Case {
        int channels, rate, bits;
        uint16_t wantChannels, wantAlign;
        uint32_t wantBytesPerSec;
    };
    // For 24-bit mono at 48000 Hz, blockAlign = 24/8*1 = 3 and the byte rate is 3*48000 = 144000;
    // for 0x10001 channels only the low 16 bits are kept, giving 1.
    const Case cases[] = {
        {1, 8000, 16, 1, 2, 16000},   {2, 44100, 16, 2, 4, 176400},     {2, 8000, 8, 2, 2, 16000},
        {1, 48000, 24, 1, 3, 144000}, {0x10001, 8000, 16, 1, 2, 16000}, // channels are taken as a 16-bit
                                                                        // value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz " << c.bits << " bit");
        const WaveFormat format = MakePcmFormat(c.channels, c.rate, c.bits);
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, c.wantChannels);
        EXPECT_EQ(format.samplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(format.blockAlign, c.wantAlign);
        EXPECT_EQ(format.avgBytesPerSec, c.wantBytesPerSec);
        EXPECT_EQ(format.extraSize, 0);
    }
}

} // namespace
} // namespace audrel
