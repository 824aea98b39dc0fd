// The PCM wave format record a stream is opened with, laid out as the standard 18-byte record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audrel {

constexpr uint16_t kWaveFormatPcm = 1;

#pragma pack(push, 1)
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec; // blockAlign * samplesPerSec
    uint16_t blockAlign;     // (bitsPerSample / 8) * channels
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)

static_assert(sizeof(WaveFormat) == 18);
static_assert(offsetof(WaveFormat, channels) == 2);
static_assert(offsetof(WaveFormat, samplesPerSec) == 4);
static_assert(offsetof(WaveFormat, avgBytesPerSec) == 8);
static_assert(offsetof(WaveFormat, blockAlign) == 12);
static_assert(offsetof(WaveFormat, bitsPerSample) == 14);
static_assert(offsetof(WaveFormat, extraSize) == 16);

// Channels and bits are taken as 16-bit values, as the exported interface passes them.
WaveFormat MakePcmFormat(int channels, int samplesPerSec, int bitsPerSample);

} // namespace audrel
