// One local file played with libvlc: a fresh instance, media and player
// per playback, drawing into a native X window, all released together.
// Window thread only; libvlc renders and plays sound on threads of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

namespace pelorin {

class LocalPlayback {
  public:
    static constexpr int kEndedState = 6; // libvlc_Ended
    static constexpr int kErrorState = 7; // libvlc_Error

    LocalPlayback() = default;
    LocalPlayback(const LocalPlayback&) = delete;
    LocalPlayback& operator=(const LocalPlayback&) = delete;
    ~LocalPlayback() { release(); }

    // Arguments given to every new instance after this call (tests pass
    // dummy video and sound outputs). Without a window to draw into the
    // video output is always the dummy one.
    static void SetInstanceArguments(std::vector<std::string> arguments);

    struct Opened {
        bool instance = false;
        bool media = false;
        bool player = false;
        int durationSeconds = 0; // 0 when unknown
    };
    // Opens and starts playing `path` in X window `xwindow` (0: none).
    Opened open(const std::string& path, uint32_t xwindow);
    // Releases media, player and instance, in that order (each when there).
    void release();

    bool hasMedia() const { return m_media != nullptr; }
    bool hasPlayer() const { return m_player != nullptr; }
    bool hasInstance() const { return m_instance != nullptr; }
    int64_t timeMs() const;
    int64_t lengthMs() const;
    int mediaState() const;
    void setPause(bool pause);
    void setPosition(float position);

  private:
    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_t* m_media = nullptr;
    libvlc_media_player_t* m_player = nullptr;
};

} // namespace pelorin
