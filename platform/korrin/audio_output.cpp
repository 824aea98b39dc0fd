/*
 * Plays one player's sound. The receive thread pushes 16-bit samples into a PcmRing. start() opens
 * a blocking 8000 Hz mono PortAudio stream and a writer thread that pops up to 320 samples at a
 * time and writes them to the stream. stop() undoes this in the order the writer needs, and
 * start() may then be called again.
 */
#include "audio_output.h"
#include "quiet_audio.h"

#include <portaudio.h>

#include <algorithm>
#include <cstdio>

namespace korrin {

namespace {

constexpr int kRate = 8000;
constexpr unsigned long kBlockFrames = 320; // 40 ms, the cameras' audio frame

bool portAudioReady() {
    // Initialised once per process on first use; a failed Pa_Initialize is remembered and never
    // retried.
    static const bool ready = [] {
        QuietAudioBackends();
        return Pa_Initialize() == paNoError;
    }();
    return ready;
}

void reportNoDeviceOnce(const char* why) {
    // One flag covers every reason, so only the first failure is printed.
    static std::once_flag once;
    std::call_once(once,
                   [why] { std::fprintf(stderr, "korrin: no audio output (%s); sound is off\n", why); });
}

} // namespace

void PcmRing::push(const int16_t* samples, size_t count) {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < count; ++i) {
        // When the ring is full the oldest sample is overwritten: 4320 samples pushed into an
        // empty ring leave the last 4000, with the head at 320.
        m_buffer[(m_head + m_size) % kCapacity] = samples[i];
        if (m_size < kCapacity)
            ++m_size;
        else
            m_head = (m_head + 1) % kCapacity;
    }
    m_ready.notify_one();
}

size_t PcmRing::pop(int16_t* out, size_t max) {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_stopped || m_size > 0; });
    // Zero comes back only after stop(), and that ends writeLoop; samples still waiting stay for
    // clear().
    if (m_stopped) return 0;
    const size_t n = std::min(max, m_size);
    for (size_t i = 0; i < n; ++i)
        out[i] = m_buffer[(m_head + i) % kCapacity];
    m_head = (m_head + n) % kCapacity;
    m_size -= n;
    return n;
}

void PcmRing::clear() {
    std::lock_guard lock(m_mutex);
    m_head = m_size = 0;
}

void PcmRing::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_ready.notify_all();
}

void PcmRing::restart() {
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

bool AudioOutput::start() {
    if (m_stream) return true;
    if (!portAudioReady()) {
        reportNoDeviceOnce("audio system did not start");
        return false;
    }
    PaStream* stream = nullptr;
    const PaError err = Pa_OpenDefaultStream(&stream, 0, 1, paInt16, kRate, kBlockFrames, nullptr, nullptr);
    if (err != paNoError) {
        reportNoDeviceOnce(Pa_GetErrorText(err));
        return false;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        reportNoDeviceOnce("output stream did not start");
        return false;
    }
    m_stream = stream;
    // stop() left the ring stopped. Without this, the new writer's first pop would return 0 and
    // its thread would end at once.
    m_ring.restart();
    m_writer = std::thread([this] { writeLoop(); });
    return true;
}

void AudioOutput::stop() {
    if (!m_stream) return;
    // The ring is stopped before the join, so a writer waiting in pop wakes. The stream is closed
    // only after the writer can no longer write to it.
    m_ring.stop();
    m_writer.join();
    Pa_StopStream(static_cast<PaStream*>(m_stream));
    Pa_CloseStream(static_cast<PaStream*>(m_stream));
    m_stream = nullptr;
    m_ring.clear();
}

void AudioOutput::writeLoop() {
    int16_t block[kBlockFrames];
    // Blocking writes pace this thread to the device; the receive thread only ever fills the ring.
    while (const size_t n = m_ring.pop(block, kBlockFrames))
        Pa_WriteStream(static_cast<PaStream*>(m_stream), block, n);
}

} // namespace korrin
