/*
 * Tracks one remote playback. onReply turns the device's answer to a start into the playing state,
 * and onFrame feeds frames into a player it opens at the first key frame. The window thread reads
 * the atomic flags, then calls stopReceiving and closePlayer, in that order. The player handle is
 * read and written only under m_playerLock.
 */
#include "playback/remote_playback.h"

#include "app/diagnostics.h"

#include <MMPlayer.h>

namespace pelorin {

void RemotePlayback::requested() {
    m_playing = false;
    m_startFailure = 0;
    m_curSecond = -1;
}

void RemotePlayback::onReply(int device, const PlaybackReply& reply) {
    if (device != m_device) return;
    Trace("replay relust %d subcmd=%d \n", reply.result, static_cast<int>(reply.command));
    if (reply.command != PB_START) return;
    if (reply.result != 0) {
        // A refused start sends no frames; saying so beats a silent page.
        m_startFailure = reply.result;
        return;
    }
    // The duration is stored before the flags, so a timer that sees m_durationReady reads the new
    // duration.
    m_duration = reply.duration;
    m_playing = true;
    m_durationReady = true;
}

void RemotePlayback::onFrame(int device, const uint8_t* block, uint32_t length) {
    if (device != m_device || !m_playing) return;
    const std::optional<ReplayFrameHead> head = DecodeReplayFrame(block, length);
    // A zero-length frame is counted as damaged too.
    if (!head || head->avlen == 0) {
        ++m_damaged;
        return;
    }
    const uint8_t* payload = block + kReplayFrameHeadSize;
    std::lock_guard lock(m_playerLock);
    if (!m_playing) return; // stopped while this frame waited for the lock
    if (m_playPort == -1 && head->avtype == kReplayKeyFrame) {
        m_playPort = MMPlayer_Open(m_display, kFrameRate, kWidth, kHeight, 1, 8000, 16);
        if (m_playPort != -1) MMPlayer_Mute(m_playPort, 0);
    }
    if (m_playPort == -1) return; // nothing before the first key frame; a failed open retries there
    if (head->avtype != kReplayAudio) {
        // For example, tts 61500 gives second 61. The position flag is raised only when this
        // differs from the second of the previous video frame.
        const int second = static_cast<int>(head->tts / 1000);
        if (second != m_curSecond.exchange(second)) m_posChanged = true;
        MMPlayer_InputVideo(m_playPort, payload, static_cast<int>(head->avlen), 0, 0,
                            head->avtype == kReplayKeyFrame ? 1 : 0);
    } else {
        MMPlayer_InputAudio(m_playPort, payload, static_cast<int>(head->avlen));
    }
}

void RemotePlayback::closePlayer() {
    int port = -1;
    {
        std::lock_guard lock(m_playerLock);
        // The handle is taken out under the lock and closed outside it. A frame being fed finishes
        // first, and later frames find -1. Reception must be stopped first, or the next key frame
        // opens a new player.
        port = m_playPort;
        m_playPort = -1;
    }
    if (port != -1) MMPlayer_Close(port);
}

int RemotePlayback::player() const {
    std::lock_guard lock(m_playerLock);
    return m_playPort;
}

} // namespace pelorin
