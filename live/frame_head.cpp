#include "live/frame_head.h"

#include <cstring>

namespace pelorin {
namespace {

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

stFrameHead DecodeFrameHead(const uint8_t* in) {
    stFrameHead head;
    head.magic = getU32(in);
    head.avlen = getU32(in + 4);
    head.tts = getU32(in + 8);
    head.avtype = getU32(in + 12);
    head.VideoFrameCount = getU32(in + 16);
    std::memcpy(head.reserved, in + 20, sizeof head.reserved);
    return head;
}

void EncodeFrameHead(const stFrameHead& head, uint8_t* out) {
    putU32(out, head.magic);
    putU32(out + 4, head.avlen);
    putU32(out + 8, head.tts);
    putU32(out + 12, head.avtype);
    putU32(out + 16, head.VideoFrameCount);
    std::memcpy(out + 20, head.reserved, sizeof head.reserved);
}

void EncodeStartLiveReq(int32_t quality, uint8_t (&out)[20]) {
    const SIoctrlStartLiveReq req{.quality = quality};
    putU32(out, uint32_t(req.quality));
    putU32(out + 4, uint32_t(req.always2));
    putU32(out + 8, uint32_t(req.zero0));
    putU32(out + 12, uint32_t(req.always1));
    putU32(out + 16, uint32_t(req.zero1));
}

} // namespace pelorin
