// The receiving side of a remote playback: the device's answer to the
// start request (command receive thread), its frames (playback data
// thread) into a player drawing on the page's display area, and the
// position and duration the page's timer shows (window thread).
//
// The player handle is opened and fed on the playback data thread and
// closed on the window thread; one lock covers every use of it, so closing
// waits for a frame being fed and no frame reaches a closed player.
#pragma once

#include "playback/record_wire.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class QWidget;

namespace pelorin {

class RemotePlayback {
  public:
    static constexpr int kFrameRate = 25;
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    RemotePlayback() = default;
    ~RemotePlayback() { closePlayer(); }

    // The widget a player opens on (set once, before any frame).
    void setDisplay(QWidget* display) { m_display = display; }

    // Replies and frames of other devices are ignored.
    void setDevice(int device) { m_device = device; }
    // A start request went out: drop any previous answer.
    void requested();

    // 0x031B reply (command receive thread). A start answered with a
    // failure is not taken as started; `startFailed` tells the page.
    void onReply(int device, const PlaybackReply& reply);
    // One block from the playback channel (playback data thread).
    void onFrame(int device, const uint8_t* block, uint32_t length);

    // Window thread: ends the playback's reception; true when it was playing.
    bool stopReceiving() { return m_playing.exchange(false); }
    void closePlayer();

    bool playing() const { return m_playing; }
    int player() const;
    int duration() const { return m_duration; }
    int currentSecond() const { return m_curSecond; }
    // Flags the timer takes (true once per change).
    bool takeDurationReady() { return m_durationReady.exchange(false); }
    bool takePositionChanged() { return m_posChanged.exchange(false); }
    // The result of a start the device refused, once; 0 when none.
    int32_t takeStartFailure() { return m_startFailure.exchange(0); }
    // Frames dropped for a length that does not match their header.
    uint64_t damagedFrames() const { return m_damaged; }

  private:
    QWidget* m_display = nullptr;
    mutable std::mutex m_playerLock;
    int m_playPort = -1;
    std::atomic<int> m_device{-1};
    std::atomic<bool> m_playing{false};
    std::atomic<int> m_duration{0};
    std::atomic<bool> m_durationReady{false};
    std::atomic<int> m_curSecond{-1};
    std::atomic<bool> m_posChanged{false};
    std::atomic<int32_t> m_startFailure{0};
    std::atomic<uint64_t> m_damaged{0};
};

} // namespace pelorin
