// The sound input through PortAudio: the default input device (or the first
// one that records), a callback stream that writes 16-bit samples into the
// capture ring. A device that cannot record the asked format directly is
// opened at its own rate (and with two channels when it has no mono) and
// converted here.
#include "app/diagnostics.h"
#include "talkback/capture_device.h"
#include "talkback/capture_ring.h"
#include "talkback/resampler.h"

#include <portaudio.h>
#include <quiet_audio.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

constexpr int kBufferMs = 20;

class PortAudioCapture : public CaptureDevice {
  public:
    // A positive deviceRate forces conversion from that rate, even when the asked format would
    // open directly.
    explicit PortAudioCapture(int deviceRate) : m_deviceRate(deviceRate) {}
    ~PortAudioCapture() override {
        // The stream is closed before PortAudio is terminated, since closing needs the library.
        ReleaseBuffer();
        ReleaseDevice();
    }

    bool Enumerate() override {
        if (!Initialise()) return false;
        m_device = Pa_GetDefaultInputDevice();
        // Runs only when there is no default input, and it stops at the first device that has
        // input channels.
        for (PaDeviceIndex i = 0; m_device == paNoDevice && i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxInputChannels > 0) m_device = i;
        }
        return m_device != paNoDevice;
    }

    int CreateDevice() override {
        if (!Initialise()) return paNotInitialized;
        if (m_device == paNoDevice || !Pa_GetDeviceInfo(m_device)) return paInvalidDevice;
        return paNoError;
    }

    int CreateBuffer(const CaptureFormat& format, CaptureRing& ring) override {
        // Creating again replaces the previous stream and its resampler.
        ReleaseBuffer();
        const PaDeviceInfo* info = m_initialised ? Pa_GetDeviceInfo(m_device) : nullptr;
        if (!info) return paInvalidDevice;
        // Only 16-bit is accepted, because Store writes int16_t samples into the ring.
        if (format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSec <= 0)
            return paSampleFormatNotSupported;

        m_ring = &ring;
        PaStreamParameters input{m_device, format.channels, paInt16, info->defaultLowInputLatency, nullptr};
        double rate = format.samplesPerSec;
        // The asked format is tried first, and the conversion path is taken only when it is forced
        // or refused.
        if (m_deviceRate > 0 || Pa_IsFormatSupported(&input, nullptr, rate) != paNoError) {
            // Converted here: only to one channel.
            if (format.channels != 1) return paInvalidChannelCount;
            rate = m_deviceRate > 0 ? m_deviceRate : info->defaultSampleRate;
            // With no mono at that rate, stereo is tried; Store averages the pair.
            if (Pa_IsFormatSupported(&input, nullptr, rate) != paNoError) input.channelCount = 2;
            if (Pa_IsFormatSupported(&input, nullptr, rate) != paNoError) return paInvalidSampleRate;
            m_resampler.emplace(static_cast<int>(rate), format.samplesPerSec);
        }
        m_deviceChannels = input.channelCount;
        // Example at 44100 Hz: 882 frames per callback. MaxOutput(882) at step 5.5125 sizes
        // m_converted to 161.
        const auto frames = static_cast<unsigned long>(rate * kBufferMs / 1000);
        m_mono.resize(frames);
        if (m_resampler) m_converted.resize(m_resampler->MaxOutput(frames));

        const PaError error =
            Pa_OpenStream(&m_stream, &input, nullptr, rate, frames, paClipOff, &Captured, this);
        if (error != paNoError) {
            // Nothing from a failed open is kept, so HasBuffer stays false and Start refuses.
            m_stream = nullptr;
            m_resampler.reset();
            return error;
        }
        // Finished tells an end on its own apart from one this class requested through m_stopping.
        Pa_SetStreamFinishedCallback(m_stream, &Finished);
        Trace("CDXCatutre: input '%s' at %.0f Hz, %d channel(s)%s\n", info->name, rate, m_deviceChannels,
              m_resampler ? ", converted" : "");
        return paNoError;
    }

    bool HasBuffer() const override { return m_stream != nullptr; }

    int StartBuffer() override {
        if (!m_stream) return paBadStreamPtr;
        // An active stream keeps its flags; only a fresh start clears m_failed.
        if (Pa_IsStreamActive(m_stream) == 1) return paNoError; // already looping
        m_stopping = false;
        m_failed = false;
        const PaError error = Pa_StartStream(m_stream);
        m_started = error == paNoError;
        return error;
    }

    int StopBuffer() override {
        if (!m_stream) return paBadStreamPtr;
        // Set before the abort so that Finished, which the abort triggers, does not count it as a
        // failure.
        m_stopping = true;
        m_started = false;
        // Nothing captured needs draining; a stop would also wait for a read
        // that a silent or stalled input never finishes.
        return Pa_IsStreamStopped(m_stream) == 1 ? paNoError : Pa_AbortStream(m_stream);
    }

    void ReleaseBuffer() override {
        if (!m_stream) return;
        m_stopping = true;
        m_started = false;
        Pa_CloseStream(m_stream); // stops it first; no callback runs afterwards
        m_stream = nullptr;
        m_resampler.reset();
        m_ring = nullptr;
    }

    void ReleaseDevice() override {
        if (!m_initialised) return;
        Pa_Terminate(); // PortAudio counts its users; the player library may still hold it
        m_initialised = false;
        m_device = paNoDevice;
    }

    bool Failed() const override {
        if (m_failed) return true;
        // Also catches a stream that went inactive while started, even if Finished has not run.
        return m_started && m_stream && Pa_IsStreamActive(m_stream) != 1;
    }

  private:
    bool Initialise() {
        if (m_initialised) return true;
        korrin::QuietAudioBackends();
        // Only a successful initialisation is paired with a Pa_Terminate.
        m_initialised = Pa_Initialize() == paNoError;
        return m_initialised;
    }

    static int Captured(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        static_cast<PortAudioCapture*>(self)->Store(static_cast<const int16_t*>(input), frames);
        // Always continues; ending the stream is left to StopBuffer and ReleaseBuffer.
        return paContinue;
    }

    static void Finished(void* self) {
        auto* capture = static_cast<PortAudioCapture*>(self);
        if (!capture->m_stopping) capture->m_failed = true;
    }

    void Store(const int16_t* input, unsigned long frames) {
        // A null input buffer or a released ring writes nothing.
        if (!input || !m_ring) return;
        if (!m_resampler) {
            // The size is frames × channels × 2 bytes; for example, 160 mono frames give 320. What
            // the ring cannot hold is dropped there.
            m_ring->Write(reinterpret_cast<const uint8_t*>(input),
                          frames * m_deviceChannels * sizeof(int16_t));
            return;
        }
        // A callback larger than m_mono is cut to its size instead of overrunning it.
        frames = std::min<unsigned long>(frames, m_mono.size());
        if (m_deviceChannels == 1) {
            std::copy_n(input, frames, m_mono.begin());
        } else {
            for (unsigned long i = 0; i < frames; ++i)
                m_mono[i] = static_cast<int16_t>((input[2 * i] + input[2 * i + 1]) / 2);
        }
        // Output stays within m_converted, which was sized with MaxOutput for the largest input.
        const std::size_t count = m_resampler->Process(m_mono.data(), frames, m_converted.data());
        m_ring->Write(reinterpret_cast<const uint8_t*>(m_converted.data()), count * sizeof(int16_t));
    }

    const int m_deviceRate;
    bool m_initialised = false;
    PaDeviceIndex m_device = paNoDevice;
    PaStream* m_stream = nullptr;
    CaptureRing* m_ring = nullptr;
    int m_deviceChannels = 1;
    std::optional<Resampler> m_resampler;
    std::vector<int16_t> m_mono;
    std::vector<int16_t> m_converted;
    // These atomics are shared between the PortAudio callback thread, the capture class and the
    // watch that polls Failed.
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
};

} // namespace

std::unique_ptr<CaptureDevice> MakePortAudioCapture(int deviceRate) {
    return std::make_unique<PortAudioCapture>(deviceRate);
}

} // namespace pelorin
