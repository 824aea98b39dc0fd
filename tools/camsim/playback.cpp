/*
 * Turns one recording's playback state into the frames that are due, with video every 40 ms and
 * audio every 20 ms of recording time. start and seek go through placeAt, which sets the position
 * and the next frame indices and raises the key-frame request that takeKeyFrameWanted clears.
 * advance moves the position by wall time times speed, clamped to the recording's length. It then
 * emits the due frames in time order, with video first on a tie.
 */
#include "playback.h"

#include <algorithm>
#include <cmath>

namespace camsim {
namespace {
constexpr uint32_t kVideoStepMs = 40;
constexpr uint32_t kAudioStepMs = 20;
constexpr double kMaxSpeed = 8.0;
constexpr double kMinSpeed = 1.0 / 8;
constexpr size_t kMostFramesPerCall = 64; // a stalled caller gets a bounded burst, not a flood
} // namespace

void Playback::start(const Recording& r) {
    m_recording = r;
    m_active = true;
    m_paused = false;
    m_speed = 1.0;
    placeAt(0);
}

void Playback::faster() {
    m_speed = std::min(kMaxSpeed, m_speed * 2);
}
void Playback::slower() {
    m_speed = std::max(kMinSpeed, m_speed / 2);
}

void Playback::seek(uint32_t seconds) {
    if (!m_active) return;
    double durationMs = double(m_recording.seconds) * 1000;
    placeAt(std::min(durationMs, double(seconds) * 1000));
}

void Playback::placeAt(double ms) {
    m_position = ms;
    // ceil keeps a frame lying exactly at the position due: 1000 ms gives video 25 and audio 50,
    // while 1010 ms gives 26 and 51.
    m_nextVideo = uint32_t(std::ceil(ms / kVideoStepMs));
    m_nextAudio = uint32_t(std::ceil(ms / kAudioStepMs));
    m_keyWanted = true;
}

bool Playback::takeKeyFrameWanted() {
    bool wanted = m_keyWanted;
    m_keyWanted = false;
    return wanted;
}

void Playback::advance(uint32_t wallMs, std::vector<Due>& due) {
    if (!m_active || m_paused) return;
    const double durationMs = double(m_recording.seconds) * 1000;
    const double until = std::min(durationMs, m_position + wallMs * m_speed);
    const bool sound = m_speed == 1.0;
    size_t emitted = 0;
    while (emitted < kMostFramesPerCall) {
        double videoAt = double(m_nextVideo) * kVideoStepMs;
        // When sound is off, audio is placed past the end so it is never due.
        double audioAt = sound ? double(m_nextAudio) * kAudioStepMs : durationMs + 1;
        bool videoDue = videoAt <= until && videoAt < durationMs;
        bool audioDue = audioAt <= until && audioAt < durationMs;
        if (!videoDue && !audioDue) break;
        if (videoDue && (!audioDue || videoAt <= audioAt)) {
            due.push_back({uint32_t(videoAt), true, m_nextVideo++});
        } else {
            due.push_back({uint32_t(audioAt), false, m_nextAudio++});
        }
        ++emitted;
    }
    // Muted audio skips ahead with the position, so sound resumes in step once speed returns to
    // 1.0.
    if (!sound) m_nextAudio = uint32_t(std::ceil(until / kAudioStepMs));
    // Once the cap is hit, the position stops at the last emitted frame, so the rest come due on
    // later calls instead of being skipped; e.g. at speed 8 after 1000 ms, 200 video frames are
    // due but only 64 go out.
    m_position = emitted == kMostFramesPerCall ? std::min(until, due.back().tts + 0.0) : until;
    if (m_position >= durationMs) m_active = false;
}

} // namespace camsim
