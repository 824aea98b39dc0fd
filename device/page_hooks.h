// What the engine calls in the pages: the live page re-opens video after a
// reconnect, the playback page receives record replies and replay frames.
// The pages install their implementations; until then the calls are traced.
#pragma once

#include <cstdint>

namespace pelorin {

class LivePageHooks {
public:
    virtual ~LivePageHooks() = default;
    // Re-open the live video of a device in the pane it had. Called on a
    // supervisor thread: an implementation that owns widgets marshals.
    virtual void OpenAVEx(int deviceIndex, int paneIndex) = 0;
    // Ends the live stream of a device, whatever state it is in (a delete
    // does this first). GUI thread only.
    virtual void CloseAV([[maybe_unused]] int deviceIndex) {}
};

class PlaybackPageHooks {
public:
    virtual ~PlaybackPageHooks() = default;
    // Record list (0x0319) and playback control (0x031B) replies; called on
    // the command receive thread.
    virtual void OnRecordReply(int deviceIndex, uint32_t code, const uint8_t* payload, uint32_t length) = 0;
    // One playback block: 16-byte header and payload, `length` = avlen + 16;
    // called on the playback data thread.
    virtual void OnReplayFrame(int deviceIndex, const uint8_t* block, uint32_t length) = 0;
};

void SetLivePageHooks(LivePageHooks* hooks);
void SetPlaybackPageHooks(PlaybackPageHooks* hooks);
LivePageHooks* CurrentLivePageHooks();
PlaybackPageHooks* CurrentPlaybackPageHooks();

} // namespace pelorin
