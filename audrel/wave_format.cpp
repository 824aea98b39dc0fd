/*
 * Builds a PCM record from int arguments, truncating channels and bits to 16 bits, then derives
 * the rest: 16-bit stereo gives blockAlign 2*2 = 4 and 4*44100 = 176400 bytes per second.
 */
#include "audrel/wave_format.h"

namespace audrel {

WaveFormat MakePcmFormat(int channels, int samplesPerSec, int bitsPerSample) {
    WaveFormat format{};
    format.formatTag = kWaveFormatPcm;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = static_cast<uint32_t>(samplesPerSec);
    format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * format.channels);
    format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
    format.extraSize = 0;
    return format;
}

} // namespace audrel
