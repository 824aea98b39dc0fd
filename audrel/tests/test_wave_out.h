// A wave output device the test drives: written buffers stay queued until the test (or a returner
// thread at a set pace) hands them back, so every "done" happens exactly when the test wants it.
#pragma once

#include "audrel/wave_out.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace audrel::test {

class TestWaveOut final : public WaveOut {
  public:
    explicit TestWaveOut(int openResult = kWaveOk) : m_openResult(openResult) {}
    ~TestWaveOut() override { StopReturning(); }

    int Open(const WaveFormat& format, WaveOutProc callback, void* instance) override {
        std::lock_guard lock(m_mutex);
        m_format = format;
        m_callback = callback;
        m_instance = instance;
        return m_openResult;
    }

    int Write(WaveHeader* header) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(header);
        m_written.push_back(header->user);
        m_maxQueued = std::max(m_maxQueued, static_cast<int>(m_queue.size()));
        m_wake.notify_all();
        return kWaveOk;
    }

    void Reset() override {
        while (ReturnOldest(false))
            ++m_resetReturned;
    }

    void Close() override { StopReturning(); }

    // Plays the oldest queued buffer and reports it done; false when none is queued.
    bool ReturnOldest(bool play = true) {
        WaveHeader* header = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return false;
            header = m_queue.front();
            m_queue.pop_front();
            if (play) m_played.emplace_back(header->data, header->data + header->length);
        }
        m_callback(this, kWomDone, m_instance, header);
        return true;
    }

    // A slow device: returns one buffer every `interval` on a thread of its own.
    void StartReturning(std::chrono::microseconds interval) {
        m_returner = std::jthread([this, interval](std::stop_token stop) {
            while (!stop.stop_requested()) {
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
                }
                std::this_thread::sleep_for(interval);
                ReturnOldest();
            }
        });
    }

    void StopReturning() {
        if (!m_returner.joinable()) return;
        m_returner.request_stop();
        m_returner.join();
    }

    WaveFormat Format() const { return Locked(m_format); }
    std::vector<uintptr_t> Written() const { return Locked(m_written); }
    std::vector<std::vector<uint8_t>> Played() const { return Locked(m_played); }
    int MaxQueued() const { return Locked(m_maxQueued); }
    int ResetReturned() const { return m_resetReturned; }

  private:
    template <typename T> T Locked(const T& value) const {
        std::lock_guard lock(m_mutex);
        return value;
    }

    const int m_openResult;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    WaveFormat m_format{};
    WaveOutProc m_callback = nullptr;
    void* m_instance = nullptr;
    std::deque<WaveHeader*> m_queue;
    std::vector<uintptr_t> m_written; // buffer index of every write, in order
    std::vector<std::vector<uint8_t>> m_played;
    int m_maxQueued = 0;
    int m_resetReturned = 0; // touched only by the thread that closes
    std::jthread m_returner;
};

} // namespace audrel::test
