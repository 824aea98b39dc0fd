/*
 * Simulates one camera's answers to viewer commands and its timed media. handleCommand checks the
 * login and applies the configured faults around command, which changes camera and session state
 * and builds the replies. tick emits live video and audio, playback frames and, under the garbage
 * fault, malformed messages. The entry points lock m_mutex, so faults can change from another
 * thread while sessions run, and the fault watcher is called outside the lock. Talk belongs to one
 * session at a time through m_talker, while pan, tilt, record mode and motion are shared by all
 * sessions.
 */
#include "camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

namespace camsim {
namespace {

constexpr int32_t kLoginRefused = 1;
constexpr int32_t kTalkBusy = 1;
constexpr int32_t kFailed = -1;
constexpr size_t kMostEventsPerReply = 80; // keeps a reply well inside the viewer's command buffer
// Each session gets at most one malformed message every 300 ms.
constexpr int kGarbagePeriodMs = 300;
constexpr int64_t kMostLateMs = 200; // beyond this a late stream skips ahead instead of bursting

// A payload padded with zeros to the size the command is known to have.
Bytes padded(ByteView payload, size_t size) {
    // A longer payload is kept whole, while a shorter or empty one is zero-filled, so the decoders
    // can read fixed offsets.
    Bytes b(std::max(size, payload.size()), 0);
    if (!payload.empty()) std::memcpy(b.data(), payload.data(), payload.size());
    return b;
}

Outgoing reply(uint32_t code, const Bytes& payload) {
    // Replies go on the command channel with no delay; handleCommand may set one afterwards.
    return Outgoing{kChannelCommand, encodeCommand(code, payload), 0};
}

int64_t wallSeconds() {
    return int64_t(std::time(nullptr));
}

} // namespace

Camera::Camera(CameraConfig config)
    : m_uid(config.uid), m_config(std::move(config)), m_tone(m_config.toneHz) {}

Faults Camera::faults() {
    std::lock_guard lock(m_mutex);
    return m_config.faults;
}

// The watcher is copied under the lock and called after releasing it, so it can call back into the
// camera without blocking on the mutex.
void Camera::setFaults(const Faults& f) {
    std::function<void(const Faults&)> watcher;
    {
        std::lock_guard lock(m_mutex);
        m_config.faults = f;
        watcher = m_faultsWatcher;
    }
    if (watcher) watcher(f);
}

void Camera::watchFaults(std::function<void(const Faults&)> watcher) {
    std::lock_guard lock(m_mutex);
    m_faultsWatcher = std::move(watcher);
}

std::string Camera::password() {
    std::lock_guard lock(m_mutex);
    return m_config.password;
}

Size Camera::sizeFor(int quality) const {
    switch (quality) {
    case 1:
        return m_config.hd;
    case 3:
        return m_config.smooth;
    default:
        return m_config.sd;
    }
}

std::vector<Outgoing> Camera::handleCommand(Session& s, uint32_t code, ByteView payload, bool& refused) {
    std::lock_guard lock(m_mutex);
    refused = !s.loggedIn && code != kLoginReq;
    // A session that has not logged in gets no answer and changes nothing.
    if (refused) return {};
    std::vector<Outgoing> out = command(s, code, payload);
    const Faults& f = m_config.faults;
    // Faults apply only after command has run, so a withheld reply still changes state, e.g. a
    // login that succeeds unseen.
    if (f.withhold.count(code)) return {};
    auto delay = f.delayMs.find(code);
    // A configured delay applies to every reply of that code.
    if (delay != f.delayMs.end())
        for (Outgoing& o : out)
            o.delayMs = delay->second;
    return out;
}

std::vector<Outgoing> Camera::command(Session& s, uint32_t code, ByteView payload) {
    switch (code) {
    case kLoginReq: {
        // Compares the fixed-size text with the current password. refuseLogin rejects even the
        // right one, and a failed attempt logs out an already logged-in session.
        std::string given = fixedText(payload, kLoginRequestSize);
        bool ok = !m_config.faults.refuseLogin && given == m_config.password;
        s.loggedIn = ok;
        Bytes result(4, 0);
        result[0] = ok ? 0 : uint8_t(kLoginRefused);
        return {reply(kLoginReq, result)};
    }
    case kLiveStartReq: {
        auto req = decodeLiveStart(padded(payload, sizeof(LiveStartRequest)));
        // A missing or out-of-range quality falls back to 2. sizeFor maps 1 to hd, 3 to smooth and
        // anything else to sd.
        int quality = req && req->quality >= 1 && req->quality <= 3 ? req->quality : 2;
        Size size = sizeFor(quality);
        // A new encoder is made only when none exists or the quality changes; either way the next
        // frame is a key frame.
        if (!s.live || s.quality != quality) s.live = std::make_unique<VideoSource>(size.width, size.height);
        s.live->forceKeyFrame();
        if (m_config.clip && !s.clip) s.clip = std::make_unique<ClipCursor>(m_config.clip);
        if (s.clip) s.clip->forceKeyFrame();
        // Only a start from the stopped state clears the schedule, which liveFrames reads as
        // "begin now". A quality change while streaming keeps the schedule.
        if (s.quality == 0) s.nextVideoMs = s.nextAudioMs = 0; // start on the next tick
        s.quality = quality;
        return {reply(kLiveStartResp, liveStartReply(size.width, size.height))};
    }
    case kLiveStopReq:
    case kLiveStop2Req:
        // Stopping keeps the encoders, so a later start at the same quality reuses them.
        s.quality = 0;
        return {reply(kLiveStopResp, Bytes(4, 0))};
    case kTalkStartReq: {
        // Talk is refused while the fault is set or another session holds it; the holder asking
        // again succeeds.
        bool busy = m_config.faults.talkBusy || (m_talker >= 0 && m_talker != s.id);
        if (!busy) m_talker = s.id;
        return {reply(kTalkStartReq, resultReply(busy ? kTalkBusy : 0))};
    }
    case kTalkStopReq:
        if (m_talker == s.id) m_talker = -1;
        return {}; // nothing the viewer reads
    case kPtzCommand: {
        Bytes p = padded(payload, 8);
        // The first byte picks a direction: 1 and 2 move tilt, 3 and 6 move pan, one step each,
        // clamped to the limits. Other values fail without moving.
        switch (p[0]) {
        case 1:
            m_tilt = std::min(kTiltLimit, m_tilt + 1);
            break;
        case 2:
            m_tilt = std::max(-kTiltLimit, m_tilt - 1);
            break;
        case 3:
            m_pan = std::min(kPanLimit, m_pan + 1);
            break;
        case 6:
            m_pan = std::max(-kPanLimit, m_pan - 1);
            break;
        default:
            return {reply(kPtzCommandResp, resultReply(kFailed))};
        }
        return {reply(kPtzCommandResp, resultReply(0))};
    }
    case kSetRecordReq:
        // The mode is the 32-bit value at offset 4 of a payload padded to 12 bytes.
        m_config.recordMode = int32_t(getU32(&padded(payload, 12)[4]));
        return {reply(kSetRecordResp, resultAt4Reply(0))};
    case kGetRecordReq:
        return {reply(kGetRecordResp, resultAt4Reply(m_config.recordMode))};
    case kSetMotionReq:
        // Motion is read from offset 4 of a payload padded to 8 bytes.
        m_config.motion = int32_t(getU32(&padded(payload, 8)[4]));
        return {reply(kSetMotionResp, resultAt4Reply(0))};
    case kGetMotionReq:
        return {reply(kGetMotionResp, resultAt4Reply(m_config.motion))};
    case kGetStorageReq:
        // Without a card, the indicator reported is 0.
        return {reply(kGetStorageResp, storageReply(m_config.card.present ? m_config.card.indicator : 0))};
    case kFormatStorageReq:
        if (!m_config.card.present) return {reply(kFormatStorageResp, resultAt4Reply(kFailed))};
        m_config.card.format();
        return {reply(kFormatStorageResp, resultAt4Reply(0))};
    case kSetPasswordReq: {
        Bytes p = padded(payload, kSetPasswordRequestSize);
        // The old and new passwords sit in two consecutive fixed fields. A change needs the
        // current password and a non-empty new one.
        std::string oldPassword = fixedText(ByteView(p).subspan(0, kPasswordFieldSize), kPasswordFieldSize);
        std::string newPassword =
            fixedText(ByteView(p).subspan(kPasswordFieldSize, kPasswordFieldSize), kPasswordFieldSize);
        bool ok = oldPassword == m_config.password && !newPassword.empty();
        if (ok) m_config.password = newPassword; // for the next login; open sessions stay logged in
        return {reply(kSetPasswordResp, resultReply(ok ? 0 : kFailed))};
    }
    case kRecordSearchReq: {
        auto req = decodeRecordSearch(padded(payload, sizeof(RecordSearchRequest)));
        std::vector<RecordEvent> events;
        // Recordings the card finds for the requested start and end go into one reply, at most 80
        // of them.
        for (const Recording& r : m_config.card.search(req->start, req->end, kMostEventsPerReply)) {
            RecordEvent e;
            e.start = r.start;
            e.eventType = r.eventType;
            e.status = r.status;
            events.push_back(e);
        }
        return {reply(kRecordSearchResp, recordSearchReply(uint32_t(events.size()), events))};
    }
    case kRecordPlayReq:
        return recordPlay(s, payload);
    default:
        return {};
    }
}

std::vector<Outgoing> Camera::recordPlay(Session& s, ByteView payload) {
    auto c = decodePlaybackControl(padded(payload, sizeof(PlaybackControl)));
    int32_t result = 0;
    uint16_t duration = 0;
    switch (c->command) {
    case kPbStart:
        // Looks up a recording by the requested time. The playback encoder is made once at hd
        // size, and lastPlaybackMs 0 lets playbackFrames start its clock on the next tick.
        if (auto r = m_config.card.find(c->time)) {
            s.playback.start(*r);
            if (!s.replay) s.replay = std::make_unique<VideoSource>(m_config.hd.width, m_config.hd.height);
            s.lastPlaybackMs = 0;
            // The length in seconds is capped at 65535 to fit the 16-bit field.
            duration = uint16_t(std::min<uint32_t>(r->seconds, 0xFFFF));
        } else {
            // An unknown time stops any playback and fails.
            s.playback.stop();
            result = kFailed;
        }
        break;
    case kPbPause:
        // Pause, fast, slow and seek need an active playback; otherwise they fail with -1.
        s.playback.active() ? s.playback.togglePause() : void(result = kFailed);
        break;
    case kPbStop:
        s.playback.stop();
        break;
    case kPbFast:
        s.playback.active() ? s.playback.faster() : void(result = kFailed);
        break;
    case kPbSlow:
        s.playback.active() ? s.playback.slower() : void(result = kFailed);
        break;
    case kPbSeek:
        s.playback.active() ? s.playback.seek(c->param) : void(result = kFailed);
        break;
    default:
        result = kFailed;
        break;
    }
    // The reply echoes the command with its result and, for a start, the duration.
    return {reply(kRecordPlayResp, playbackReply(c->command, result, duration))};
}

// Talk bytes are counted for any session. The result tells whether this session holds talk.
bool Camera::talkData(Session& s, size_t bytes) {
    std::lock_guard lock(m_mutex);
    s.talkBytes += bytes;
    return m_talker == s.id;
}

void Camera::tick(Session& s, int64_t nowMs, std::vector<Outgoing>& out) {
    std::lock_guard lock(m_mutex);
    if (s.quality != 0 && s.live) liveFrames(s, nowMs, out);
    playbackFrames(s, nowMs, out);
    if (m_config.faults.garbage) garbage(s, nowMs, out);
}

void Camera::liveFrames(Session& s, int64_t nowMs, std::vector<Outgoing>& out) {
    // For example, with nextVideoMs 1000 and now 1300, both schedules jump to 1300, while at 1150
    // the missed frames are still sent in this call.
    if (s.nextVideoMs == 0 || nowMs - s.nextVideoMs > kMostLateMs) s.nextVideoMs = s.nextAudioMs = nowMs;
    // Video first at equal times, so a stream opens with its key frame.
    while (s.nextVideoMs <= nowMs || s.nextAudioMs <= nowMs) {
        if (s.nextVideoMs <= s.nextAudioMs) {
            OverlayState st{m_config.name, clockText(wallSeconds()), m_pan, m_tilt, s.videoFrameCount + 1};
            bool key = false;
            Bytes au = s.clip ? s.clip->next(key) : s.live->next(st, key);
            s.nextVideoMs += 1000 / kFramesPerSecond;
            // An encoder that yields nothing still advances the schedule and leaves the frame
            // count unchanged.
            if (au.empty()) continue;
            FrameHead h;
            h.avlen = uint32_t(au.size());
            h.tts = uint32_t(nowMs);
            h.avtype = key ? kAvKeyFrame : kAvFrame;
            h.VideoFrameCount = ++s.videoFrameCount;
            out.push_back({kChannelLive, encodeFrame(h, au), 0});
        } else {
            auto pcm = m_tone.frame(s.audioFrame++);
            FrameHead h;
            h.avlen = uint32_t(pcm.size());
            h.tts = uint32_t(nowMs);
            h.avtype = kAvAudio;
            // Audio carries the count of the last video frame sent.
            h.VideoFrameCount = s.videoFrameCount;
            out.push_back({kChannelLive, encodeFrame(h, pcm), 0});
            s.nextAudioMs += 1000 / kAudioFramesPerSecond;
        }
    }
}

void Camera::playbackFrames(Session& s, int64_t nowMs, std::vector<Outgoing>& out) {
    if (!s.playback.active() || !s.replay) return;
    if (s.lastPlaybackMs == 0) s.lastPlaybackMs = nowMs; // the frames at tts 0 are due at once
    if (s.playback.takeKeyFrameWanted()) s.replay->forceKeyFrame();
    std::vector<Playback::Due> due;
    // The time since the last tick goes to the playback, capped at one second, e.g. a three-second
    // stall advances it by only 1000 ms.
    s.playback.advance(uint32_t(std::min<int64_t>(nowMs - s.lastPlaybackMs, 1000)), due);
    s.lastPlaybackMs = nowMs;
    const Recording& r = s.playback.recording();
    for (const Playback::Due& d : due) {
        ReplayFrameHead h;
        h.tts = d.tts;
        if (d.video) {
            // The overlay clock shows the recording's local start time plus the frame's tts
            // divided by 1000.
            OverlayState st{m_config.name, clockText(int64_t(localFromRecordTime(r.start)) + d.tts / 1000), 0,
                            0, d.index};
            bool key = false;
            Bytes au = s.replay->next(st, key);
            if (au.empty()) continue;
            h.avlen = uint32_t(au.size());
            h.avtype = key ? kAvKeyFrame : kAvFrame;
            out.push_back({kChannelReplay, encodeReplayFrame(h, au), 0});
        } else {
            auto pcm = m_tone.frame(d.index);
            h.avlen = uint32_t(pcm.size());
            h.avtype = kAvAudio;
            out.push_back({kChannelReplay, encodeReplayFrame(h, pcm), 0});
        }
    }
}

void Camera::garbage(Session& s, int64_t nowMs, std::vector<Outgoing>& out) {
    if (nowMs < s.nextGarbageMs) return;
    s.nextGarbageMs = nowMs + kGarbagePeriodMs;
    // Seeding from the session id and count makes each session's garbage sequence repeat
    // identically from run to run.
    std::minstd_rand rng(uint32_t(s.id * 7919 + s.garbageCount));
    Bytes b;
    int channel = kChannelCommand;
    // Cycles through seven kinds in turn, one per period.
    switch (s.garbageCount++ % 7) {
    case 0: // a command header announcing far more than any buffer, and nothing after it
        b = encodeCommand(kGetStorageResp, {});
        putU32(&b[4], 0xFFFFFF00u);
        break;
    case 1: // a truncated command header
        b = encodeCommand(kLoginReq, {});
        b.resize(10);
        break;
    case 2: // a record list that claims entries it does not carry
        b = encodeCommand(kRecordSearchResp, Bytes(16, 0));
        putU32(&b[24 + 4], 0xFFFFFFFFu);
        putU32(&b[24 + 8], 0xFFFFFFFFu);
        break;
    case 3: // a live frame longer than the viewer's buffer
        channel = kChannelLive;
        b = encodeFrame(FrameHead{kFrameMagic, 0x7FFFFFF0u, 0, kAvKeyFrame, 1, {}}, {});
        break;
    case 4: // a truncated live frame header
        channel = kChannelLive;
        b = encodeFrame(FrameHead{}, {});
        b.resize(13);
        break;
    case 5: // a playback frame of impossible length
        channel = kChannelReplay;
        b = encodeReplayFrame(ReplayFrameHead{kFrameMagic, 0xFFFFFFFFu, 0, kAvKeyFrame}, {});
        break;
    default: // random bytes on a random channel
        // About a quarter of random messages go to the live channel and half of the rest to
        // replay, with sizes of 32 to 511 bytes.
        channel = int(rng() % 4 == 1 ? kChannelLive : rng() % 2 ? kChannelReplay : kChannelCommand);
        b.resize(32 + rng() % 480);
        for (uint8_t& byte : b)
            byte = uint8_t(rng());
        break;
    }
    out.push_back({channel, std::move(b), 0});
}

// After a dropped frame, every encoder of the session starts again from a key frame, so the viewer
// can decode what follows.
void Camera::frameDropped(Session& s) {
    std::lock_guard lock(m_mutex);
    if (s.live) s.live->forceKeyFrame();
    if (s.clip) s.clip->forceKeyFrame();
    if (s.replay) s.replay->forceKeyFrame();
}

// A session counts as busy while streaming live or playing back, or whenever garbage is on.
bool Camera::busy(Session& s) {
    std::lock_guard lock(m_mutex);
    return s.quality != 0 || s.playback.active() || m_config.faults.garbage;
}

// Releases talk if this session held it; other session state is left as it is.
void Camera::sessionEnded(Session& s) {
    std::lock_guard lock(m_mutex);
    if (m_talker == s.id) m_talker = -1;
}

} // namespace camsim
