/*
 * Converts between signed 16-bit PCM and 8-bit G.711 A-law or mu-law codes. Each encoder scales
 * the sample down, finds its segment in an end table, and packs segment and mantissa before
 * applying a sign mask with XOR. Each decoder undoes the mask and rebuilds a value at the middle
 * of the step. The buffer functions loop over these with the flag: 0 selects A-law, any other
 * value mu-law.
 */
#include "g711.h"

namespace {

// Upper end of each segment, in the law's reduced sample range.
constexpr int kAlawSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawClip = 8159;
constexpr int kUlawBias = 0x84;

// Returns the first segment whose end is at least value. For example, A-law value 100 passes 31
// and 63 and stops at 127, giving segment 2.
int segmentOf(int value, const int (&ends)[8]) {
    int seg = 0;
    while (seg < 8 && value > ends[seg])
        ++seg;
    return seg; // 8: beyond the last segment
}

} // namespace

unsigned char G711AlawFromLinear(int16_t sample) {
    int value = sample >> 3; // 13-bit range
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Subtracting one more maps -1 to 0 and -4096 to 4095, so both signs share one range.
        value = -value - 1;
    }
    const int seg = segmentOf(value, kAlawSegmentEnd);
    if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    // Segments 0 and 1 use the same step. Example: value 100 is in segment 2, so the mantissa is
    // 25 & 15 = 9. The code is 0x29, which XOR 0xD5 gives 0xFC.
    const int quant = seg < 2 ? (value >> 1) & 0xF : (value >> seg) & 0xF;
    return static_cast<unsigned char>(((seg << 4) | quant) ^ mask);
}

unsigned char G711UlawFromLinear(int16_t sample) {
    int value = sample >> 2; // 14-bit range
    int mask = 0xFF;
    if (value < 0) {
        mask = 0x7F;
        value = -value;
    }
    // Example: 32767 becomes 8191, is clipped to 8159, and 33 more makes 8192. That is past the
    // last end, so the result is 0x7F ^ 0xFF = 0x80.
    if (value > kUlawClip) value = kUlawClip;
    value += kUlawBias >> 2;
    const int seg = segmentOf(value, kUlawSegmentEnd);
    if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    const int code = (seg << 4) | ((value >> (seg + 1)) & 0xF);
    return static_cast<unsigned char>(code ^ mask);
}

int16_t G711AlawToLinear(unsigned char code) {
    const int a = code ^ 0x55;
    int value = (a & 0xF) << 4;
    const int seg = (a & 0x70) >> 4;
    // Example 0xFC: a is 0xA9, giving mantissa 144 and segment 2. (144 + 0x108) << 1 = 816, which
    // lies inside the encoder's 800–807 step.
    if (seg == 0)
        value += 8;
    else
        value = (value + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? value : -value);
}

int16_t G711UlawToLinear(unsigned char code) {
    const int u = ~code & 0xFF;
    const int value = (((u & 0xF) << 3) + kUlawBias) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? kUlawBias - value : value - kUlawBias);
}

int G711Encode(const int16_t* pcm, unsigned char* out, int pcmBytes, unsigned char law) {
    if (!pcm || !out || pcmBytes <= 0) return -1;
    // An odd trailing byte is dropped by the division.
    const int count = pcmBytes / 2;
    for (int i = 0; i < count; ++i)
        out[i] = law ? G711UlawFromLinear(pcm[i]) : G711AlawFromLinear(pcm[i]);
    return count;
}

int G711Decode(const unsigned char* in, int16_t* pcm, int count, unsigned char law) {
    if (!in || !pcm) return -1;
    if (count <= 0) return 0;
    for (int i = 0; i < count; ++i)
        pcm[i] = law ? G711UlawToLinear(in[i]) : G711AlawToLinear(in[i]);
    return 2 * count;
}
