// One simulated camera: its settings, card, PTZ head and talk-back owner,
// and the device side of the command protocol for each viewer session.
// Thread-safe: every entry point takes the camera's lock.
#pragma once

#include "audio_tone.h"
#include "clip.h"
#include "playback.h"
#include "sd_card.h"
#include "video_source.h"
#include "wire.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace camsim {

struct Size {
    int width = 0, height = 0;
};

struct Faults {
    int dropAfterSeconds = 0; // 0 = never
    bool offline = false;
    bool talkBusy = false;
    bool refuseLogin = false;
    bool garbage = false;
    std::map<uint32_t, int> delayMs; // per request code
    std::set<uint32_t> withhold;     // request codes left unanswered
};

struct CameraConfig {
    std::string uid;
    std::string password = "admin";
    std::string name;
    Size hd{1280, 720}, sd{640, 360}, smooth{320, 180};
    int toneHz = 400;
    int32_t recordMode = 1;
    int32_t motion = 50;
    SdCard card;
    Faults faults;
    // Looped as the live video at every quality instead of the drawn scene.
    std::string clipPath;
    std::shared_ptr<const Clip> clip;
};

// What a session sends: a message on a channel, possibly after a delay.
struct Outgoing {
    int channel = 0;
    Bytes bytes;
    int delayMs = 0;
};

struct Session {
    int id = 0;
    bool loggedIn = false;
    // live stream
    int quality = 0; // 0 = not streaming
    std::unique_ptr<VideoSource> live;
    std::unique_ptr<ClipCursor> clip; // set when the camera loops a clip
    uint32_t videoFrameCount = 0;
    uint64_t audioFrame = 0;
    int64_t nextVideoMs = 0, nextAudioMs = 0;
    // playback
    Playback playback;
    std::unique_ptr<VideoSource> replay;
    int64_t lastPlaybackMs = 0;
    // garbage mode
    int64_t nextGarbageMs = 0;
    uint32_t garbageCount = 0;
    // talk-back and counters
    uint64_t talkBytes = 0;
    uint64_t framesSent = 0;
};

class Camera {
  public:
    explicit Camera(CameraConfig config);
    const std::string& uid() const { return m_uid; }

    // A command from the viewer; the replies to send (none when refused or
    // withheld). `refused` tells that the session was not logged in.
    std::vector<Outgoing> handleCommand(Session& s, uint32_t code, ByteView payload, bool& refused);
    // Talk-back data received on channel 1; true while this session talks.
    bool talkData(Session& s, size_t bytes);
    // Frames due at monotonic time `nowMs` on channels 2 and 3.
    void tick(Session& s, int64_t nowMs, std::vector<Outgoing>& out);
    // A frame was dropped because the viewer reads too slowly: restart with a key frame.
    void frameDropped(Session& s);
    // True while the session has anything to send on its own (streams, garbage).
    bool busy(Session& s);
    void sessionEnded(Session& s);

    Faults faults();
    // Sets the faults, then passes them to the watcher, outside the camera's lock.
    void setFaults(const Faults& f);
    void watchFaults(std::function<void(const Faults&)> watcher);
    std::string password();

  private:
    std::vector<Outgoing> command(Session& s, uint32_t code, ByteView payload);
    std::vector<Outgoing> recordPlay(Session& s, ByteView payload);
    void liveFrames(Session& s, int64_t nowMs, std::vector<Outgoing>& out);
    void playbackFrames(Session& s, int64_t nowMs, std::vector<Outgoing>& out);
    void garbage(Session& s, int64_t nowMs, std::vector<Outgoing>& out);
    Size sizeFor(int quality) const;

    std::mutex m_mutex;
    const std::string m_uid;
    CameraConfig m_config;
    std::function<void(const Faults&)> m_faultsWatcher;
    AudioTone m_tone;
    int m_pan = 0, m_tilt = 0;
    int m_talker = -1; // session id that talks
};

} // namespace camsim
