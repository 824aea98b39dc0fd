/*
 * Feeds PCM into a FIFO from a background thread and builds a repeatable test signal. The
 * constructor opens the FIFO for writing. Speak joins any earlier writer before it starts a new
 * one. The destructor sets the stop flag, joins the writer and then closes the descriptor.
 */
#include "talkback/tests/microphone_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace pelorin::test {

namespace {
// 640 bytes is 320 16-bit samples, which is 40 ms at 8000 samples per second.
constexpr std::size_t kBlock = 640;
constexpr auto kBlockTime = std::chrono::milliseconds(40);
} // namespace

MicrophoneFeed::MicrophoneFeed(const std::string& fifo) {
    // The server holds the FIFO open for reading, so this does not block.
    m_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Once open has succeeded, O_NONBLOCK is cleared so that writes to a full FIFO wait instead of
    // failing.
    if (m_fd >= 0) fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

MicrophoneFeed::~MicrophoneFeed() {
    // The flag is set before joining, so the writer quits at its next block instead of playing out
    // the rest.
    m_stop = true;
    Finish();
    if (m_fd >= 0) close(m_fd);
}

void MicrophoneFeed::Speak(std::vector<uint8_t> pcm) {
    // Joining first keeps to one writer and avoids assigning over a joinable std::thread.
    Finish();
    m_writer = std::thread([this, pcm = std::move(pcm)] {
        auto next = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < pcm.size() && !m_stop; at += kBlock) {
            // A failed or zero write ends the thread silently. The last block may be shorter than
            // 640 bytes.
            if (write(m_fd, pcm.data() + at, std::min(kBlock, pcm.size() - at)) <= 0) return;
            next += kBlockTime;
            // The thread sleeps until an accumulated deadline, so time spent writing does not make
            // the pace drift.
            std::this_thread::sleep_until(next);
        }
    });
}

void MicrophoneFeed::Finish() {
    if (m_writer.joinable()) m_writer.join();
}

std::vector<uint8_t> KnownPcm(int blocks, uint32_t seed) {
    std::vector<uint8_t> pcm(std::size_t(blocks) * kBlock);
    uint32_t noise = seed;
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / 8000;
        double value =
            9000 * std::sin(2 * std::numbers::pi * (200 + 600 * t) * t) + double(noise >> 20) - 2048;
        auto sample = static_cast<int16_t>(value);
        // A zero sample becomes 1, so no sample is silent.
        if (sample == 0) sample = 1;
        pcm[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
    return pcm;
}

} // namespace pelorin::test
