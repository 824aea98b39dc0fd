// The live stream's wire pieces: the 32-byte frame header on channel 2 and
// the 20-byte live-start request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

constexpr std::size_t kFrameHeadSize = 32;
constexpr std::size_t kAvBufferSize = 1048576;                           // one per receive thread
constexpr std::size_t kMaxFramePayload = kAvBufferSize - kFrameHeadSize; // 1,048,544

constexpr uint32_t kAvTypeAudio = 0;
constexpr uint32_t kAvTypeKeyFrame = 1;

constexpr int32_t kQualityHD = 1;
constexpr int32_t kQualitySD = 2;

struct stFrameHead {
    uint32_t magic = 0;
    uint32_t avlen = 0;
    uint32_t tts = 0;
    uint32_t avtype = 0;
    uint32_t VideoFrameCount = 0;
    uint8_t reserved[12] = {};
};
static_assert(sizeof(stFrameHead) == kFrameHeadSize);
static_assert(offsetof(stFrameHead, avlen) == 4 && offsetof(stFrameHead, avtype) == 12 &&
              offsetof(stFrameHead, VideoFrameCount) == 16 && offsetof(stFrameHead, reserved) == 20);

struct SIoctrlStartLiveReq {
    int32_t quality = kQualitySD;
    int32_t always2 = 2;
    int32_t zero0 = 0;
    int32_t always1 = 1;
    int32_t zero1 = 0;
};
static_assert(sizeof(SIoctrlStartLiveReq) == 20);

stFrameHead DecodeFrameHead(const uint8_t* in);
void EncodeFrameHead(const stFrameHead& head, uint8_t* out);
// The request as it goes on the wire (little-endian).
void EncodeStartLiveReq(int32_t quality, uint8_t (&out)[20]);

} // namespace pelorin
