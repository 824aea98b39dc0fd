// Converts mono 16-bit PCM from a device's rate to the rate the caller asked
// for (the talk-back path wants 8000 Hz; many microphones offer only 44.1 or
// 48 kHz). A windowed-sinc low-pass removes what the lower rate cannot carry
// (flat to about 3.2 kHz at 8000 Hz), then linear interpolation picks the
// output instants; the filter is evaluated only beside them. Works on a stream:
// state carries over from one call to the next. Nothing is allocated after
// construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

class Resampler {
  public:
    Resampler(int inputRate, int outputRate);

    // Most output samples `inputCount` input samples can give.
    std::size_t MaxOutput(std::size_t inputCount) const;
    // Converts `count` samples; returns the number written to `out`, which
    // has room for MaxOutput(count).
    std::size_t Process(const int16_t* in, std::size_t count, int16_t* out);

  private:
    void Push(int16_t sample);
    // The low-pass output at the input `back` samples before the newest.
    double Filtered(std::size_t back) const;

    double m_step;                 // input samples per output sample
    std::vector<double> m_taps;    // low-pass ({1} when the rate goes up)
    std::vector<double> m_history; // the last m_taps.size() + 1 inputs, circular
    std::size_t m_historyPos = 0;
    double m_previous = 0;       // filtered input before the current one
    bool m_previousFresh = true; // m_previous belongs to the input before the newest
    double m_phase = 0;          // next output's place after that input, in input samples
};

} // namespace pelorin
