/*
 * Changes the sample rate of a mono 16-bit stream. When the rate goes down, the constructor builds
 * a normalised Hamming-windowed sinc low-pass; when it goes up, the filter is the identity.
 * Process pushes each input into a circular history. m_phase gives the next output's place
 * relative to the newest input, so the filter is evaluated only at the inputs on either side of an
 * output, and the output is interpolated between them.
 */
#include "talkback/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelorin {
namespace {

// Pass band ends a little below the output's Nyquist frequency.
constexpr double kCutoffShare = 0.45;
constexpr int kTapsPerStep = 32;

std::vector<double> LowPass(double step) {
    // This gives an odd tap count of about step × 32. For example, step 6 (48000 to 8000) gives 2
    // × 96 + 1 = 193 taps.
    const int count = 2 * static_cast<int>(std::ceil(step * kTapsPerStep / 2.0)) + 1;
    // Example: 0.45 / 6 = 0.075 cycles per input sample, which is 3600 Hz at 48 kHz.
    const double cutoff = kCutoffShare / step; // in cycles per input sample
    std::vector<double> taps(static_cast<std::size_t>(count));
    const int middle = count / 2;
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const double x = k - middle;
        const double sinc =
            x == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / (count - 1));
        taps[static_cast<std::size_t>(k)] = sinc * window;
        sum += taps[static_cast<std::size_t>(k)];
    }
    // Scaling to a sum of one keeps a constant input at the same level.
    for (double& tap : taps)
        tap /= sum;
    return taps;
}

} // namespace

Resampler::Resampler(int inputRate, int outputRate) : m_step(static_cast<double>(inputRate) / outputRate) {
    m_taps = m_step > 1.0 ? LowPass(m_step) : std::vector<double>{1.0};
    // One slot beyond the taps lets Filtered(1) reach the input before the newest.
    m_history.assign(m_taps.size() + 1, 0.0);
}

std::size_t Resampler::MaxOutput(std::size_t inputCount) const {
    // Example: 882 inputs at step 5.5125 give 160 + 1 = 161.
    return static_cast<std::size_t>(std::ceil(inputCount / m_step)) + 1;
}

void Resampler::Push(int16_t sample) {
    m_history[m_historyPos] = sample;
    m_historyPos = (m_historyPos + 1) % m_history.size();
}

double Resampler::Filtered(std::size_t back) const {
    const std::size_t size = m_history.size();
    // The oldest sample of the window that ends `back` samples before the newest.
    std::size_t index = (m_historyPos + size - back - m_taps.size()) % size;
    double sum = 0;
    for (const double tap : m_taps) {
        sum += tap * m_history[index];
        if (++index == size) index = 0;
    }
    return sum;
}

std::size_t Resampler::Process(const int16_t* in, std::size_t count, int16_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Push(in[i]);
        // The filter runs only where an output falls: between the previous
        // input and this one.
        if (m_phase < 1.0) {
            const double current = Filtered(0);
            // This reuses the value filtered at the previous input when that input also produced
            // output.
            const double previous = m_previousFresh ? m_previous : Filtered(1);
            while (m_phase < 1.0) {
                const double value = previous + (current - previous) * m_phase;
                // Rounded, then clamped to the int16_t range.
                out[written++] = static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
                m_phase += m_step;
            }
            m_previous = current;
            m_previousFresh = true;
        } else {
            m_previousFresh = false;
        }
        // Moving to the next input brings the next output one input sample closer.
        m_phase -= 1.0;
    }
    return written;
}

} // namespace pelorin
