/*
 * Converts the 32-byte live frame header and the 20-byte live-start request between structs and
 * little-endian wire bytes, field by field at fixed offsets, so the result depends neither on host
 * byte order nor on struct padding. DecodeFrameHead and EncodeFrameHead are inverses, and the
 * reserved bytes pass through unchanged.
 */
#include "live/frame_head.h"

#include "device/little_endian.h"

#include <cstring>

namespace pelorin {
stFrameHead DecodeFrameHead(const uint8_t* in) {
    stFrameHead head;
    head.magic = GetLE<uint32_t>(in);
    head.avlen = GetLE<uint32_t>(in + 4);
    head.tts = GetLE<uint32_t>(in + 8);
    head.avtype = GetLE<uint32_t>(in + 12);
    head.VideoFrameCount = GetLE<uint32_t>(in + 16);
    // in must point to at least 32 readable bytes, and out needs the same in EncodeFrameHead.
    std::memcpy(head.reserved, in + 20, sizeof head.reserved);
    return head;
}

void EncodeFrameHead(const stFrameHead& head, uint8_t* out) {
    PutLE<uint32_t>(out, head.magic);
    PutLE<uint32_t>(out + 4, head.avlen);
    PutLE<uint32_t>(out + 8, head.tts);
    PutLE<uint32_t>(out + 12, head.avtype);
    PutLE<uint32_t>(out + 16, head.VideoFrameCount);
    std::memcpy(out + 20, head.reserved, sizeof head.reserved);
}

void EncodeStartLiveReq(int32_t quality, uint8_t (&out)[20]) {
    // Only quality varies; the other four fields keep their defaults 2, 0, 1, 0. For kQualityHD
    // the bytes are 01 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00.
    const SIoctrlStartLiveReq req{.quality = quality};
    PutLE<uint32_t>(out, uint32_t(req.quality));
    PutLE<uint32_t>(out + 4, uint32_t(req.always2));
    PutLE<uint32_t>(out + 8, uint32_t(req.zero0));
    PutLE<uint32_t>(out + 12, uint32_t(req.always1));
    PutLE<uint32_t>(out + 16, uint32_t(req.zero1));
}

} // namespace pelorin
