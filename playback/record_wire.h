// Byte layouts of the record search and playback messages, and of the
// header in front of every playback frame; encoded and decoded here only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// A camera's own date-time of a recording (8 bytes).
struct RecordTime {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t weekday = 0; // sent as 0, never examined
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// One recording of a list (12 bytes).
struct RecordEvent {
    RecordTime start;
    uint8_t eventType = 0; // 0 schedule, 1 alarm
    uint8_t status = 0;    // echoed back in playback commands
};

constexpr std::size_t kRecordTimeSize = 8;
constexpr std::size_t kRecordEventSize = 12;
constexpr std::size_t kSearchRequestSize = 24;
constexpr std::size_t kSearchReplyHeadSize = 16;
// The shortest search reply taken: its head and one entry.
constexpr std::size_t kSearchReplyMinSize = kSearchReplyHeadSize + kRecordEventSize;
constexpr std::size_t kPlaybackControlSize = 24;
constexpr std::size_t kPlaybackReplyMinSize = 8;
constexpr std::size_t kReplayFrameHeadSize = 16;
constexpr int kSearchSteps = 6;

// Sub-commands of the playback request.
enum PlaybackCommand : uint32_t {
    PB_PAUSE = 0,
    PB_STOP = 1,
    PB_FAST = 4,
    PB_SLOW = 5,
    PB_SEEK = 6,
    PB_START = 16,
};

// Frame types of the playback channel.
constexpr uint32_t kReplayAudio = 0;
constexpr uint32_t kReplayKeyFrame = 1;

void EncodeRecordTime(const RecordTime& time, uint8_t* out);
RecordTime DecodeRecordTime(const uint8_t* in);
RecordEvent DecodeRecordEvent(const uint8_t* in);

// The search request for one four-hour window of a day: step 0 asks for
// 00:00:00-03:59:59, step 5 for 20:00:00-23:59:59.
std::array<uint8_t, kSearchRequestSize> EncodeSearchRequest(int year, int month, int day, int step);

struct SearchReply {
    uint32_t total = 0; // slots the reply asks to reserve
    uint32_t count = 0; // entries it says it carries
    // The entries, in reply order; empty when the payload is too short for
    // `count` of them.
    std::vector<RecordEvent> entries;
};
// Nothing for a reply shorter than the head and one entry.
std::optional<SearchReply> DecodeSearchReply(const uint8_t* payload, std::size_t length);

// A playback request for `record`. The time is always the recording's;
// event type and status follow the sub-command (seek: 1 and the status;
// fast and slow: 0 and 0; the others: the recording's own).
std::array<uint8_t, kPlaybackControlSize> EncodePlaybackControl(uint32_t command, uint32_t param,
                                                                const RecordEvent& record);

struct PlaybackReply {
    uint32_t command = 0;
    int32_t result = 0;
    uint16_t duration = 0; // seconds; only for PB_START, 0 when the reply is too short for it
};
std::optional<PlaybackReply> DecodePlaybackReply(const uint8_t* payload, std::size_t length);

struct ReplayFrameHead {
    uint32_t avlen = 0;
    uint32_t tts = 0; // ms within the recording
    uint32_t avtype = 0;
};
// Nothing unless the block is a header plus exactly `avlen` bytes.
std::optional<ReplayFrameHead> DecodeReplayFrame(const uint8_t* block, std::size_t length);

} // namespace pelorin
