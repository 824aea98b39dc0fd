/*
 * Handles the camera protocol's little-endian layouts. The putU16, putU32, getU16 and getU32
 * helpers are the only byte-order code. Every header, payload and reply encoder or decoder places
 * its fields at fixed offsets through them instead of copying structs, so results do not depend on
 * host byte order or padding. Decoders return nullopt when the buffer is shorter than the struct
 * they fill. The record time and event codecs write into and read from caller buffers, and the
 * reply builders start from zero-filled buffers.
 */
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace camsim {

// Low byte first: 0x1234 is written as 34 12.
void putU16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void putU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint16_t getU16(const uint8_t* at) {
    return uint16_t(at[0] | (at[1] << 8));
}

uint32_t getU32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// The length field counts only the payload, not the 24-byte header. The zero field and the
// reserved bytes stay 0 from the fill.
Bytes encodeCommand(uint32_t code, ByteView payload) {
    Bytes out(sizeof(CmdHead) + payload.size(), 0);
    putU32(&out[0], kCmdMagic);
    putU32(&out[4], uint32_t(payload.size()));
    putU32(&out[8], code);
    if (!payload.empty()) std::memcpy(&out[sizeof(CmdHead)], payload.data(), payload.size());
    return out;
}

std::optional<CmdHead> decodeCmdHead(ByteView b) {
    // Bytes past the header are ignored, and the length field is not checked against the buffer
    // size.
    if (b.size() < sizeof(CmdHead)) return std::nullopt;
    CmdHead h;
    h.magic = getU32(&b[0]);
    h.length = getU32(&b[4]);
    h.code = getU32(&b[8]);
    h.zero = getU32(&b[12]);
    std::memcpy(h.reserved, &b[16], 8);
    return h;
}

std::optional<AvCmdHead> decodeAvCmdHead(ByteView b) {
    if (b.size() < sizeof(AvCmdHead)) return std::nullopt;
    return AvCmdHead{getU32(&b[0]), getU32(&b[4]), getU32(&b[8]), getU32(&b[12])};
}

// avlen is written as given in the header, not taken from payload.size().
Bytes encodeFrame(const FrameHead& h, ByteView payload) {
    Bytes out(sizeof(FrameHead) + payload.size(), 0);
    putU32(&out[0], h.magic);
    putU32(&out[4], h.avlen);
    putU32(&out[8], h.tts);
    putU32(&out[12], h.avtype);
    putU32(&out[16], h.VideoFrameCount);
    std::memcpy(&out[20], h.reserved, sizeof h.reserved);
    if (!payload.empty()) std::memcpy(&out[sizeof(FrameHead)], payload.data(), payload.size());
    return out;
}

std::optional<FrameHead> decodeFrameHead(ByteView b) {
    if (b.size() < sizeof(FrameHead)) return std::nullopt;
    FrameHead h;
    h.magic = getU32(&b[0]);
    h.avlen = getU32(&b[4]);
    h.tts = getU32(&b[8]);
    h.avtype = getU32(&b[12]);
    h.VideoFrameCount = getU32(&b[16]);
    std::memcpy(h.reserved, &b[20], sizeof h.reserved);
    return h;
}

Bytes encodeReplayFrame(const ReplayFrameHead& h, ByteView payload) {
    Bytes out(sizeof(ReplayFrameHead) + payload.size(), 0);
    putU32(&out[0], h.magic);
    putU32(&out[4], h.avlen);
    putU32(&out[8], h.tts);
    putU32(&out[12], h.avtype);
    if (!payload.empty()) std::memcpy(&out[sizeof(ReplayFrameHead)], payload.data(), payload.size());
    return out;
}

std::optional<ReplayFrameHead> decodeReplayFrameHead(ByteView b) {
    if (b.size() < sizeof(ReplayFrameHead)) return std::nullopt;
    return ReplayFrameHead{getU32(&b[0]), getU32(&b[4]), getU32(&b[8]), getU32(&b[12])};
}

// Eight bytes: the year as two little-endian bytes, then month, day, weekday, hour, minute and
// second as one byte each.
void encodeRecordTime(const RecordTime& t, uint8_t* at) {
    putU16(at, t.year);
    at[2] = t.month;
    at[3] = t.day;
    at[4] = t.weekday;
    at[5] = t.hour;
    at[6] = t.minute;
    at[7] = t.second;
}

RecordTime decodeRecordTime(const uint8_t* at) {
    return RecordTime{getU16(at), at[2], at[3], at[4], at[5], at[6], at[7]};
}

void encodeRecordEvent(const RecordEvent& e, uint8_t* at) {
    encodeRecordTime(e.start, at);
    at[8] = e.eventType;
    at[9] = e.status;
    at[10] = e.reserved[0];
    at[11] = e.reserved[1];
}

RecordEvent decodeRecordEvent(const uint8_t* at) {
    RecordEvent e;
    e.start = decodeRecordTime(at);
    e.eventType = at[8];
    e.status = at[9];
    e.reserved[0] = at[10];
    e.reserved[1] = at[11];
    return e;
}

// Only the quality word is required. fields[i] is read only when its four bytes are present, so a
// 12-byte payload fills fields[0] and fields[1] and leaves the rest 0.
std::optional<LiveStartRequest> decodeLiveStart(ByteView p) {
    if (p.size() < 4) return std::nullopt;
    LiveStartRequest r;
    r.quality = int32_t(getU32(&p[0]));
    for (size_t i = 0; i < 4 && 8 + 4 * i <= p.size(); ++i)
        r.fields[i] = int32_t(getU32(&p[4 + 4 * i]));
    return r;
}

// Reserved bytes 21 to 23 are not read, so they stay zero in the result.
std::optional<RecordSearchRequest> decodeRecordSearch(ByteView p) {
    if (p.size() < sizeof(RecordSearchRequest)) return std::nullopt;
    RecordSearchRequest r;
    r.channel = getU32(&p[0]);
    r.start = decodeRecordTime(&p[4]);
    r.end = decodeRecordTime(&p[12]);
    r.eventType = p[20];
    return r;
}

Bytes encodeRecordSearch(const RecordSearchRequest& r) {
    Bytes out(sizeof(RecordSearchRequest), 0);
    putU32(&out[0], r.channel);
    encodeRecordTime(r.start, &out[4]);
    encodeRecordTime(r.end, &out[12]);
    out[20] = r.eventType;
    return out;
}

std::optional<PlaybackControl> decodePlaybackControl(ByteView p) {
    if (p.size() < sizeof(PlaybackControl)) return std::nullopt;
    PlaybackControl c;
    c.channel = getU32(&p[0]);
    c.command = getU32(&p[4]);
    c.param = getU32(&p[8]);
    c.time = decodeRecordTime(&p[12]);
    c.eventType = p[20];
    c.status = p[21];
    return c;
}

Bytes encodePlaybackControl(const PlaybackControl& c) {
    Bytes out(sizeof(PlaybackControl), 0);
    putU32(&out[0], c.channel);
    putU32(&out[4], c.command);
    putU32(&out[8], c.param);
    encodeRecordTime(c.time, &out[12]);
    out[20] = c.eventType;
    out[21] = c.status;
    return out;
}

// Stops at the first NUL, at width, or at the end of the field, whichever comes first; with no NUL
// the text is width bytes long.
std::string fixedText(ByteView field, size_t width) {
    size_t n = 0;
    while (n < width && n < field.size() && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

// Longer text is cut to width with no terminating NUL; shorter text is padded with zeros.
void putFixedText(uint8_t* at, size_t width, const std::string& text) {
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

Bytes resultReply(int32_t result) {
    Bytes out(4, 0);
    putU32(&out[0], uint32_t(result));
    return out;
}

// The word at offset 0 stays zero.
Bytes resultAt4Reply(int32_t value) {
    Bytes out(8, 0);
    putU32(&out[4], uint32_t(value));
    return out;
}

Bytes liveStartReply(int32_t width, int32_t height) {
    Bytes out(12, 0);
    putU32(&out[4], uint32_t(width));
    putU32(&out[8], uint32_t(height));
    return out;
}

// All 48 bytes except the card indicator at offset 40 are zero.
Bytes storageReply(int32_t cardIndicator) {
    Bytes out(kStorageReplySize, 0);
    putU32(&out[kStorageCardOffset], uint32_t(cardIndicator));
    return out;
}

Bytes recordSearchReply(uint32_t total, const std::vector<RecordEvent>& events) {
    // An empty window still carries one zeroed entry slot: viewers take a
    // reply shorter than the head and one entry as damaged and would wait
    // for the step forever.
    const size_t slots = std::max<size_t>(events.size(), 1);
    // Layout: a 16-byte head with the total at 4 and the event count at 8, then 12-byte events. No
    // events gives 28 bytes with a count of 0.
    Bytes out(kRecordSearchReplyHead + sizeof(RecordEvent) * slots, 0);
    putU32(&out[4], total);
    putU32(&out[8], uint32_t(events.size()));
    for (size_t i = 0; i < events.size(); ++i)
        encodeRecordEvent(events[i], &out[kRecordSearchReplyHead + sizeof(RecordEvent) * i]);
    return out;
}

// The duration is 16 bits at offset 8; bytes 10 and 11 stay zero.
Bytes playbackReply(uint32_t command, int32_t result, uint16_t durationSeconds) {
    Bytes out(12, 0);
    putU32(&out[0], command);
    putU32(&out[4], uint32_t(result));
    putU16(&out[8], durationSeconds);
    return out;
}

// Two lowercase digits per byte, high nibble first: 0xA5 becomes "a5".
std::string toHex(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

} // namespace camsim
