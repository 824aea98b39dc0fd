/*
 * Turns the search and playback messages into fixed-offset little-endian byte blocks, and reads
 * them back. The encoders leave bytes 0 to 3 zero, and the search reply and frame decoders skip
 * those bytes. A time is the 8-byte RecordTime: the year in two bytes, then one byte per field. A
 * record adds its event type and status after the time. Each decoder checks the length before
 * reading and returns nothing when the block is too short.
 */
#include "playback/record_wire.h"

#include "device/little_endian.h"

namespace pelorin {

void EncodeRecordTime(const RecordTime& time, uint8_t* out) {
    PutLE<uint16_t>(out, time.year);
    out[2] = time.month;
    out[3] = time.day;
    out[4] = time.weekday;
    out[5] = time.hour;
    out[6] = time.minute;
    out[7] = time.second;
}

RecordTime DecodeRecordTime(const uint8_t* in) {
    return {GetLE<uint16_t>(in), in[2], in[3], in[4], in[5], in[6], in[7]};
}

RecordEvent DecodeRecordEvent(const uint8_t* in) {
    return {DecodeRecordTime(in), in[8], in[9]};
}

// For example, step 2 asks for 08:00:00 to 11:59:59. The from time goes at bytes 4 to 11, the to
// time at bytes 12 to 19, and the rest stays zero.
std::array<uint8_t, kSearchRequestSize> EncodeSearchRequest(int year, int month, int day, int step) {
    std::array<uint8_t, kSearchRequestSize> out{};
    RecordTime from{static_cast<uint16_t>(year),
                    static_cast<uint8_t>(month),
                    static_cast<uint8_t>(day),
                    0,
                    static_cast<uint8_t>(4 * step),
                    0,
                    0};
    RecordTime to = from;
    to.hour = static_cast<uint8_t>(4 * step + 3);
    to.minute = 59;
    to.second = 59;
    EncodeRecordTime(from, out.data() + 4);
    EncodeRecordTime(to, out.data() + 12);
    return out;
}

std::optional<SearchReply> DecodeSearchReply(const uint8_t* payload, std::size_t length) {
    if (length < kSearchReplyMinSize) return std::nullopt;
    SearchReply reply;
    reply.total = GetLE<uint32_t>(payload + 4);
    reply.count = GetLE<uint32_t>(payload + 8);
    // 64-bit arithmetic: a count near 2^32 must not wrap into a small size.
    const uint64_t needed = kSearchReplyHeadSize + uint64_t{kRecordEventSize} * reply.count;
    // When the payload is too short for count entries, total and count still come back, with no
    // entries. A 40-byte reply holds at most 2 entries.
    if (needed <= length) {
        reply.entries.reserve(reply.count);
        for (uint32_t i = 0; i < reply.count; ++i)
            reply.entries.push_back(DecodeRecordEvent(payload + kSearchReplyHeadSize + kRecordEventSize * i));
    }
    return reply;
}

std::array<uint8_t, kPlaybackControlSize> EncodePlaybackControl(uint32_t command, uint32_t param,
                                                                const RecordEvent& record) {
    std::array<uint8_t, kPlaybackControlSize> out{};
    PutLE<uint32_t>(out.data() + 4, command);
    // Only a seek carries the parameter; every other command sends 0 in bytes 8 to 11.
    PutLE<uint32_t>(out.data() + 8, command == PB_SEEK ? param : 0);
    EncodeRecordTime(record.start, out.data() + 12);
    switch (command) {
    case PB_SEEK:
        out[20] = 1;
        out[21] = record.status;
        break;
    case PB_FAST:
    case PB_SLOW:
        break;
    default:
        out[20] = record.eventType;
        out[21] = record.status;
        break;
    }
    return out;
}

std::optional<PlaybackReply> DecodePlaybackReply(const uint8_t* payload, std::size_t length) {
    if (length < kPlaybackReplyMinSize) return std::nullopt;
    PlaybackReply reply;
    reply.command = GetLE<uint32_t>(payload);
    reply.result = GetLE<int32_t>(payload + 4);
    // The duration is read only when the reply reaches bytes 8 and 9; an 8- or 9-byte reply keeps
    // 0.
    if (length >= 10) reply.duration = GetLE<uint16_t>(payload + 8);
    return reply;
}

std::optional<ReplayFrameHead> DecodeReplayFrame(const uint8_t* block, std::size_t length) {
    if (length < kReplayFrameHeadSize) return std::nullopt;
    ReplayFrameHead head{GetLE<uint32_t>(block + 4), GetLE<uint32_t>(block + 8), GetLE<uint32_t>(block + 12)};
    // The sum is done in 64 bits, so a huge avlen cannot wrap around and match a short block.
    if (uint64_t{head.avlen} + kReplayFrameHeadSize != length) return std::nullopt;
    return head;
}

} // namespace pelorin
