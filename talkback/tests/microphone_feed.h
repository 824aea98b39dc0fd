// Speaks into the paced sound server's microphone: writes 16-bit PCM into
// its FIFO at the pace of a real microphone, 640 bytes every 40 ms, on a
// thread of its own. Write only while a capture runs: the server reads the
// FIFO only then.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

class MicrophoneFeed {
  public:
    explicit MicrophoneFeed(const std::string& fifo);
    ~MicrophoneFeed();
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    bool Opened() const { return m_fd >= 0; }
    // Starts speaking `pcm` (a multiple of 640 bytes); returns at once.
    void Speak(std::vector<uint8_t> pcm);
    // Waits until everything given to Speak is written.
    void Finish();

  private:
    int m_fd = -1;
    std::thread m_writer;
    std::atomic<bool> m_stop{false};
};

// Known speech-like PCM: a sweep with a little noise, `blocks` x 640 bytes,
// no sample silent.
std::vector<uint8_t> KnownPcm(int blocks, uint32_t seed = 1);

} // namespace pelorin::test
