/*
 * Starts and stops a paced PulseAudio server by running the AUDREL_TEST_PULSE_ENV script, and
 * records what reaches its speaker FIFO. A reader thread polls the FIFO and appends bytes to
 * m_played under m_mutex, and WaitForSamples decodes a copy of them again and again. Construct it,
 * check Running, then call UseAsDefaultDevice before PortAudio starts.
 */
#include "audrel/tests/pulse_server.h"

#include "audrel/tests/audio_test_env.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace audrel::test {

PulseServer::PulseServer(std::string dir) : m_dir(std::move(dir)) {
    const std::string start = std::string(AUDREL_TEST_PULSE_ENV) + " start " + m_dir + " >/dev/null";
    // If the server did not start, no FIFO is opened and no reader runs, so the destructor has
    // nothing to join or stop.
    m_running = std::system(start.c_str()) == 0;
    if (!m_running) return;
    // Opened at once: the server writes silence into the FIFO from the start and must not block.
    m_speaker = open((m_dir + "/spk.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_reader = std::thread([this] { Read(); });
}

PulseServer::~PulseServer() {
    if (m_reader.joinable()) {
        m_stop = true;
        m_reader.join();
    }
    // Closed only after the reader has joined, so no read runs on a closed descriptor.
    if (m_speaker >= 0) close(m_speaker);
    if (m_running) std::system((std::string(AUDREL_TEST_PULSE_ENV) + " stop " + m_dir).c_str());
}

bool PulseServer::Installed() {
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

void PulseServer::UseAsDefaultDevice() const {
    QuietAudioLibraries();
    setenv("ALSA_CONFIG_PATH", AUDREL_TEST_ASOUNDRC_PULSE, 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    setenv("HOME", (m_dir + "/home").c_str(), 1);
}

bool PulseServer::WaitForSamples(const std::vector<int16_t>& payload, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<int16_t> sounding;
        {
            std::lock_guard lock(m_mutex);
            // Bytes pair up low byte first, and an odd trailing byte waits for the next pass. Zero
            // samples are dropped, so silence the server puts between payload samples cannot break
            // the match.
            for (size_t i = 0; i + 1 < m_played.size(); i += 2) {
                const auto sample = static_cast<int16_t>(m_played[i] | m_played[i + 1] << 8);
                if (sample != 0) sounding.push_back(sample);
            }
        }
        if (std::search(sounding.begin(), sounding.end(), payload.begin(), payload.end()) != sounding.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PulseServer::Read() {
    uint8_t chunk[4096];
    while (!m_stop) {
        pollfd ready{m_speaker, POLLIN, 0};
        // The 20 ms timeout lets the loop see m_stop; a timeout or error just polls again.
        if (poll(&ready, 1, 20) <= 0) continue;
        const ssize_t got = read(m_speaker, chunk, sizeof chunk);
        if (got <= 0) continue;
        std::lock_guard lock(m_mutex);
        m_played.insert(m_played.end(), chunk, chunk + got);
    }
}

} // namespace audrel::test
