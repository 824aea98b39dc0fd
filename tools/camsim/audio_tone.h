// A camera's sound: a steady tone, G.711 A-law, 8000 Hz mono, cut into
// 160-byte frames of 20 ms. Whole-hertz tones repeat every second, so one
// second is encoded once and looped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace camsim {

constexpr int kAudioRate = 8000;
constexpr int kAudioFrameBytes = 160;
constexpr int kAudioFramesPerSecond = kAudioRate / kAudioFrameBytes;

class AudioTone {
  public:
    explicit AudioTone(int hertz);
    int hertz() const { return m_hertz; }
    // Frame n of the endless tone.
    std::span<const uint8_t> frame(uint64_t n) const;

  private:
    int m_hertz;
    std::vector<uint8_t> m_second;
};

// The tone of the camera with the given index: 400 Hz, 500 Hz, ... so a test
// can tell which camera it hears.
int toneForCamera(int index);

} // namespace camsim
