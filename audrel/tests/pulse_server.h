// A paced sound server for a test: PulseAudio whose default output drains, in real time, into a FIFO
// the test reads. Started in the test's own folder and stopped (by its pid) when the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audrel::test {

class PulseServer {
  public:
    explicit PulseServer(std::string dir);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    static bool Installed();
    bool Running() const { return m_running; }
    // Points the audio libraries of this process at the server. Call before PortAudio starts.
    void UseAsDefaultDevice() const;
    // Reads on until the 16-bit samples of `payload` (none of them silent) have come out whole and
    // in order, for at most `limitMs`. Silence the server put between them (when the player was late)
    // does not count against them.
    bool WaitForSamples(const std::vector<int16_t>& payload, int limitMs);

  private:
    void Read();

    std::string m_dir;
    bool m_running = false;
    int m_speaker = -1;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<uint8_t> m_played;
    std::thread m_reader;
};

} // namespace audrel::test
