/*
 * Builds one second of a sine tone, encodes it once to A-law and serves 20 ms slices of it in an
 * endless loop.
 */
#include "audio_tone.h"

#include "g711.h"

#include <cmath>
#include <numbers>

namespace camsim {

AudioTone::AudioTone(int hertz) : m_hertz(hertz), m_second(kAudioRate) {
    std::vector<int16_t> pcm(kAudioRate);
    for (int i = 0; i < kAudioRate; ++i)
        pcm[i] = int16_t(std::lround(8000.0 * std::sin(2 * std::numbers::pi * hertz * i / kAudioRate)));
    G711Encode(pcm.data(), m_second.data(), int(pcm.size() * 2), G711_ALAW);
}

std::span<const uint8_t> AudioTone::frame(uint64_t n) const {
    // Frame n starts at (n mod 50) * 160, e.g. n = 52 gives bytes 320 to 479.
    return std::span(m_second).subspan(size_t(n % kAudioFramesPerSecond) * kAudioFrameBytes,
                                       kAudioFrameBytes);
}

int toneForCamera(int index) {
    // Index 0 gives 400 Hz and 1 gives 500 Hz; the tones repeat every 32 indexes, topping out at
    // 3500 Hz.
    return 400 + 100 * (index % 32);
}

} // namespace camsim
