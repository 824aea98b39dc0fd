// The waveform output device on PortAudio. A writer thread takes the queued buffers in order and
// writes them to a blocking-mode stream; a buffer is done once its last frame has been handed to the
// device. Blocking mode keeps an unpaced device from spinning, and writes land byte for byte.
#include "audrel/portaudio_library.h"
#include "audrel/wave_out.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace audrel {
namespace {

constexpr double kMinimumLatencySeconds = 0.1;

PaSampleFormat SampleFormatFor(uint16_t bitsPerSample) {
    switch (bitsPerSample) {
    case 8:
        return paUInt8; // 8-bit PCM is unsigned
    case 16:
        return paInt16;
    case 24:
        return paInt24;
    case 32:
        return paInt32;
    default:
        return 0;
    }
}

bool IsFormatError(PaError error) {
    return error == paInvalidChannelCount || error == paInvalidSampleRate ||
           error == paSampleFormatNotSupported;
}

class PortAudioWaveOut final : public WaveOut {
  public:
    ~PortAudioWaveOut() override { Close(); }

    int Open(const WaveFormat& format, WaveOutProc callback, void* instance) override {
        if (m_stream) return kWaveError;
        const PaSampleFormat sampleFormat = SampleFormatFor(format.bitsPerSample);
        if (format.formatTag != kWaveFormatPcm || format.channels == 0 || format.samplesPerSec == 0 ||
            sampleFormat == 0 || format.blockAlign != format.bitsPerSample / 8 * format.channels)
            return kWaveBadFormat;

        {
            std::lock_guard paLock(PortAudioLock());
            if (AcquirePortAudio() != paNoError) return kWaveBadDeviceId;
            const int result = OpenStream(format, sampleFormat);
            if (result != kWaveOk) {
                ReleasePortAudio();
                return result;
            }
        }
        m_callback = callback;
        m_instance = instance;
        m_frameBytes = format.blockAlign;
        m_silenceByte = format.bitsPerSample == 8 ? 0x80 : 0;
        m_played = false;
        // Short writes let a reset cut in quickly.
        m_chunkFrames = std::max<unsigned long>(1, format.samplesPerSec / 50);
        try {
            m_writer = std::thread([this] { WriterLoop(); });
        } catch (const std::system_error&) {
            CloseStream();
            return kWaveError;
        }
        m_callback(this, kWomOpen, m_instance, nullptr);
        return kWaveOk;
    }

    int Write(WaveHeader* header) override {
        std::lock_guard lock(m_mutex);
        if (!m_stream || m_stopping) return kWaveError;
        m_queue.push_back(header);
        m_wake.notify_one();
        return kWaveOk;
    }

    void Reset() override {
        std::unique_lock lock(m_mutex);
        if (!m_stream || m_queue.empty()) return;
        m_resetting = true;
        m_idle.wait(lock, [this] { return m_queue.empty(); });
    }

    void Close() override {
        if (!m_stream) return;
        Reset();
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_writer.join();
        CloseStream();
        m_stopping = false;
        m_callback(this, kWomClose, m_instance, nullptr);
    }

  private:
    int OpenStream(const WaveFormat& format, PaSampleFormat sampleFormat) {
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info) return kWaveBadDeviceId;
        PaStreamParameters output{};
        output.device = device;
        output.channelCount = format.channels;
        output.sampleFormat = sampleFormat;
        // Blocks arrive in bursts from the network, and the writer thread may be late on a busy
        // machine: a generous buffer rides over both.
        output.suggestedLatency = std::max(info->defaultHighOutputLatency, kMinimumLatencySeconds);
        PaStream* stream = nullptr;
        PaError error = Pa_OpenStream(&stream, nullptr, &output, format.samplesPerSec,
                                      paFramesPerBufferUnspecified, paClipOff, nullptr, nullptr);
        if (error != paNoError) return IsFormatError(error) ? kWaveBadFormat : kWaveError;
        error = Pa_StartStream(stream);
        if (error != paNoError) {
            Pa_CloseStream(stream);
            return kWaveError;
        }
        std::lock_guard lock(m_mutex);
        m_stream = stream;
        return kWaveOk;
    }

    // Stopping may drop the last part of what was written (seen with the PulseAudio plugin: about
    // one buffer's latency and a little more), so silence twice that long, plus a margin, pushes the
    // real samples through first.
    void FlushWithSilence() {
        const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
        if (!info) return;
        unsigned long frames =
            static_cast<unsigned long>((2 * info->outputLatency + 0.05) * info->sampleRate);
        const std::vector<uint8_t> silence(size_t{m_chunkFrames} * m_frameBytes, m_silenceByte);
        while (frames > 0) {
            const unsigned long chunk = std::min(frames, m_chunkFrames);
            const PaError error = Pa_WriteStream(m_stream, silence.data(), chunk);
            if (error != paNoError && error != paOutputUnderflowed) return;
            frames -= chunk;
        }
    }

    void CloseStream() {
        if (m_played) FlushWithSilence();
        std::lock_guard paLock(PortAudioLock());
        Pa_StopStream(m_stream); // plays out what the device still holds
        Pa_CloseStream(m_stream);
        ReleasePortAudio();
        std::lock_guard lock(m_mutex);
        m_stream = nullptr;
    }

    void WriterLoop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            WaveHeader* header = m_queue.front();
            lock.unlock();
            Play(*header);
            // Reported done while still at the head of the queue, so Reset returns only when the
            // owner has heard of every buffer.
            m_callback(this, kWomDone, m_instance, header);
            lock.lock();
            m_queue.pop_front();
            if (m_queue.empty()) {
                m_resetting = false;
                m_idle.notify_all();
            }
        }
    }

    void Play(const WaveHeader& header) {
        const uint8_t* data = header.data;
        unsigned long frames = header.length / m_frameBytes; // a trailing partial frame cannot be played
        while (frames > 0 && !m_resetting) {
            const unsigned long chunk = std::min(frames, m_chunkFrames);
            const PaError error = Pa_WriteStream(m_stream, data, chunk);
            // An underflow is only news of a gap before this write; the frames went out.
            if (error != paNoError && error != paOutputUnderflowed) return;
            data += chunk * m_frameBytes;
            frames -= chunk;
            m_played = true;
        }
    }

    PaStream* m_stream = nullptr; // set and cleared under m_mutex; the writer runs only while it is set
    WaveOutProc m_callback = nullptr;
    void* m_instance = nullptr;
    uint32_t m_frameBytes = 1;
    uint8_t m_silenceByte = 0;
    bool m_played = false; // by the writer thread; read after it has been joined
    unsigned long m_chunkFrames = 1;

    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<WaveHeader*> m_queue; // written, not yet reported done; the head is being played
    std::atomic<bool> m_resetting = false;
    bool m_stopping = false;
};

} // namespace

std::unique_ptr<WaveOut> MakePortAudioWaveOut() {
    return std::make_unique<PortAudioWaveOut>();
}

} // namespace audrel
