// Playback of one recording at the camera: position, pause, speed and seek,
// turned into the frames that are due as wall-clock time passes.
#pragma once

#include "sd_card.h"

#include <cstdint>
#include <vector>

namespace camsim {

class Playback {
  public:
    struct Due {
        uint32_t tts; // ms within the recording
        bool video;
        uint32_t index; // video: frame number within the recording; audio: frame number of the tone
    };

    void start(const Recording& r);
    void stop() { m_active = false; }
    void togglePause() { m_paused = !m_paused; }
    void faster();
    void slower();
    void seek(uint32_t seconds);

    bool active() const { return m_active; }
    bool paused() const { return m_paused; }
    double speed() const { return m_speed; }
    const Recording& recording() const { return m_recording; }
    // True once after a start or seek: the next video frame must be a key frame.
    bool takeKeyFrameWanted();

    // Frames that fall due when `wallMs` of real time pass. Sound only plays
    // at normal speed. At the end of the recording playback stops.
    void advance(uint32_t wallMs, std::vector<Due>& due);

  private:
    void placeAt(double ms);

    Recording m_recording;
    bool m_active = false;
    bool m_paused = false;
    bool m_keyWanted = false;
    double m_speed = 1.0;
    double m_position = 0; // ms
    uint32_t m_nextVideo = 0, m_nextAudio = 0;
};

} // namespace camsim
