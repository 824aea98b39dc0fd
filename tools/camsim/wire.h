// Byte layouts of the camera protocol as the device sees them: the command
// header on channel 0, talk-back blocks on channel 1, frame headers on
// channels 2 and 3, and the payloads the camera reads or answers with.
// Everything is little-endian; encode and decode live in wire.cpp only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace camsim {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

enum Channel : int { kChannelCommand = 0, kChannelTalk = 1, kChannelLive = 2, kChannelReplay = 3 };

enum Code : uint32_t {
    kLiveStartReq = 0x0001,
    kLiveStartResp = 0x0002,
    kLiveStopReq = 0x0003,
    kLiveStop2Req = 0x0005,
    kTalkStartReq = 0x0006, // the reply carries the same code
    kTalkStopReq = 0x0007,
    kLoginReq = 0x0010, // the reply carries the same code
    kLiveStopResp = 0x0013,
    kSetRecordReq = 0x0310,
    kSetRecordResp = 0x0311,
    kGetRecordReq = 0x0312,
    kGetRecordResp = 0x0313,
    kRecordSearchReq = 0x0318,
    kRecordSearchResp = 0x0319,
    kRecordPlayReq = 0x031A,
    kRecordPlayResp = 0x031B,
    kSetMotionReq = 0x0324,
    kSetMotionResp = 0x0325,
    kGetMotionReq = 0x0326,
    kGetMotionResp = 0x0327,
    kGetStorageReq = 0x0330,
    kGetStorageResp = 0x0331,
    kSetPasswordReq = 0x0332,
    kSetPasswordResp = 0x0333,
    kFormatStorageReq = 0x0380,
    kFormatStorageResp = 0x0381,
    kPtzCommand = 0x1001,
    kPtzCommandResp = 0x1002,
};

constexpr uint32_t kCmdMagic = 0x76768888;
constexpr uint32_t kTalkMagic = 0x19860FF2;
constexpr uint32_t kFrameMagic = 0x46524D48; // "HMRF" read as little-endian text; viewers ignore it

// stIO_CmdHead: 24 bytes, the payload follows.
struct CmdHead {
    uint32_t magic = kCmdMagic;
    uint32_t length = 0;
    uint32_t code = 0;
    uint32_t zero = 0;
    uint8_t reserved[8] = {};
};
static_assert(sizeof(CmdHead) == 24 && offsetof(CmdHead, length) == 4 && offsetof(CmdHead, code) == 8);

// stAV_CmdHead: 16 bytes in front of each talk-back block on channel 1.
struct AvCmdHead {
    uint32_t magic = kTalkMagic;
    uint32_t length = 0;
    uint32_t time = 0;
    uint32_t zero = 0;
};
static_assert(sizeof(AvCmdHead) == 16 && offsetof(AvCmdHead, time) == 8);

// stFrameHead: 32 bytes in front of each live frame on channel 2.
struct FrameHead {
    uint32_t magic = kFrameMagic;
    uint32_t avlen = 0;
    uint32_t tts = 0;
    uint32_t avtype = 0;
    uint32_t VideoFrameCount = 0;
    uint8_t reserved[12] = {};
};
static_assert(sizeof(FrameHead) == 32 && offsetof(FrameHead, avtype) == 12 &&
              offsetof(FrameHead, VideoFrameCount) == 16);

// ReplayFrameHead: 16 bytes in front of each playback frame on channel 3.
struct ReplayFrameHead {
    uint32_t magic = kFrameMagic;
    uint32_t avlen = 0;
    uint32_t tts = 0;
    uint32_t avtype = 0;
};
static_assert(sizeof(ReplayFrameHead) == 16 && offsetof(ReplayFrameHead, tts) == 8);

enum AvType : uint32_t { kAvAudio = 0, kAvKeyFrame = 1, kAvFrame = 2 };

// RecordTime: the camera's own date-time.
struct RecordTime {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t weekday = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    friend bool operator==(const RecordTime&, const RecordTime&) = default;
};
static_assert(sizeof(RecordTime) == 8 && offsetof(RecordTime, hour) == 5);

// RecordEvent: one recording in a record list.
struct RecordEvent {
    RecordTime start;
    uint8_t eventType = 0; // 0 plan, 1 alarm
    uint8_t status = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(RecordEvent) == 12 && offsetof(RecordEvent, eventType) == 8);

struct RecordSearchRequest {
    uint32_t channel = 0;
    RecordTime start;
    RecordTime end;
    uint8_t eventType = 0;
    uint8_t reserved[3] = {};
};
static_assert(sizeof(RecordSearchRequest) == 24 && offsetof(RecordSearchRequest, end) == 12 &&
              offsetof(RecordSearchRequest, eventType) == 20);

enum PlaybackCommand : uint32_t {
    kPbPause = 0,
    kPbStop = 1,
    kPbFast = 4,
    kPbSlow = 5,
    kPbSeek = 6,
    kPbStart = 16,
};

struct PlaybackControl {
    uint32_t channel = 0;
    uint32_t command = 0;
    uint32_t param = 0;
    RecordTime time;
    uint8_t eventType = 0;
    uint8_t status = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(PlaybackControl) == 24 && offsetof(PlaybackControl, time) == 12 &&
              offsetof(PlaybackControl, eventType) == 20);

struct LiveStartRequest {
    int32_t quality = 0; // 1 HD, 2 SD, 3 smooth
    int32_t fields[4] = {};
};
static_assert(sizeof(LiveStartRequest) == 20);

constexpr size_t kLoginRequestSize = 72;
constexpr size_t kSetPasswordRequestSize = 64;
constexpr size_t kPasswordFieldSize = 32;
constexpr size_t kStorageReplySize = 48;
constexpr size_t kStorageCardOffset = 40;
constexpr size_t kRecordSearchReplyHead = 16;

void putU16(uint8_t* at, uint16_t v);
void putU32(uint8_t* at, uint32_t v);
uint16_t getU16(const uint8_t* at);
uint32_t getU32(const uint8_t* at);

// A command message: header and payload in one buffer, as written in one go.
Bytes encodeCommand(uint32_t code, ByteView payload);
std::optional<CmdHead> decodeCmdHead(ByteView bytes);

std::optional<AvCmdHead> decodeAvCmdHead(ByteView bytes);

Bytes encodeFrame(const FrameHead& head, ByteView payload);
std::optional<FrameHead> decodeFrameHead(ByteView bytes);
Bytes encodeReplayFrame(const ReplayFrameHead& head, ByteView payload);
std::optional<ReplayFrameHead> decodeReplayFrameHead(ByteView bytes);

void encodeRecordTime(const RecordTime& t, uint8_t* at);
RecordTime decodeRecordTime(const uint8_t* at);
void encodeRecordEvent(const RecordEvent& e, uint8_t* at);
RecordEvent decodeRecordEvent(const uint8_t* at);

std::optional<LiveStartRequest> decodeLiveStart(ByteView payload);
std::optional<RecordSearchRequest> decodeRecordSearch(ByteView payload);
Bytes encodeRecordSearch(const RecordSearchRequest& r);
std::optional<PlaybackControl> decodePlaybackControl(ByteView payload);
Bytes encodePlaybackControl(const PlaybackControl& c);

// Text fields: the bytes up to the first NUL, at most `width` of them.
std::string fixedText(ByteView field, size_t width);
void putFixedText(uint8_t* at, size_t width, const std::string& text);

// Replies the camera sends.
Bytes resultReply(int32_t result);                   // int32 at 0
Bytes resultAt4Reply(int32_t result);                // int32 0 at 0, value at 4
Bytes liveStartReply(int32_t width, int32_t height); // int32 at 4, 8
Bytes storageReply(int32_t cardIndicator);           // int32 at 40
Bytes recordSearchReply(uint32_t total, const std::vector<RecordEvent>& events);
Bytes playbackReply(uint32_t command, int32_t result, uint16_t durationSeconds);

std::string toHex(ByteView bytes);

} // namespace camsim
