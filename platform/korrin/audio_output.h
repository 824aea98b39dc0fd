// Sound of one audible player: a bounded ring of 16-bit samples filled by the receive thread and a
// writer thread that feeds them to a PortAudio output stream at 8000 Hz mono.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korrin {

class PcmRing {
  public:
    static constexpr size_t kCapacity = 4000; // half a second: older sound is dropped first

    void push(const int16_t* samples, size_t count);
    // Waits until samples are there or stop() was called; returns how many were copied.
    size_t pop(int16_t* out, size_t max);
    void clear();
    void stop();
    void restart();

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<int16_t> m_buffer = std::vector<int16_t>(kCapacity);
    size_t m_head = 0, m_size = 0;
    bool m_stopped = false;
};

class AudioOutput {
  public:
    explicit AudioOutput(PcmRing& ring) : m_ring(ring) {}
    ~AudioOutput() { stop(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device and starts playing; false (reported once per process)
    // when there is no device.
    bool start();
    void stop();
    bool running() const { return m_stream != nullptr; }

  private:
    void writeLoop();

    PcmRing& m_ring;
    void* m_stream = nullptr; // PaStream
    std::thread m_writer;
};

} // namespace korrin
