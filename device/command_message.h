// Command messages on channel 0 (a 24-byte header and its payload) and
// talk-back blocks on channel 1 (a 16-byte header and the data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

constexpr uint32_t kCmdMagic = 0x76768888;
constexpr uint32_t kAvMagic = 0x19860FF2;
constexpr std::size_t kCmdHeadSize = 24;
constexpr std::size_t kAvHeadSize = 16;
constexpr std::size_t kPacketBufSize = 1024;
constexpr std::size_t kMaxCmdPayload = kPacketBufSize - kCmdHeadSize; // 1000
constexpr std::size_t kMaxAvData = kPacketBufSize - kAvHeadSize;      // 1008
constexpr std::size_t kLoginReqSize = 72;

constexpr int kCommandChannel = 0;
constexpr int kTalkChannel = 1;
constexpr int kLiveChannel = 2;
constexpr int kPlaybackChannel = 3;

struct stIO_CmdHead {
    uint32_t magic = kCmdMagic;
    uint32_t length = 0; // payload bytes after the header
    uint32_t code = 0;
    uint32_t reserved0 = 0;
    uint8_t reserved1[8] = {};
};
static_assert(sizeof(stIO_CmdHead) == kCmdHeadSize);

struct stAV_CmdHead {
    uint32_t magic = kAvMagic;
    uint32_t length = 0; // data bytes after the header
    uint32_t time = 0;   // tick count in ms at sending
    uint32_t reserved = 0;
};
static_assert(sizeof(stAV_CmdHead) == kAvHeadSize);

void EncodeCmdHead(const stIO_CmdHead& head, uint8_t* out);
stIO_CmdHead DecodeCmdHead(const uint8_t* in);
void EncodeAvHead(const stAV_CmdHead& head, uint8_t* out);
stAV_CmdHead DecodeAvHead(const uint8_t* in);

// A whole command message in `PacketBuf`: header then payload. Returns the
// message length, or 0 when the payload does not fit.
std::size_t BuildCommand(uint8_t (&PacketBuf)[kPacketBufSize], uint32_t code, const void* payload,
                         std::size_t length);

// The 72-byte login request: the password text, zero-padded.
struct stLoginReq {
    char password[kLoginReqSize] = {};
};
static_assert(sizeof(stLoginReq) == kLoginReqSize);

} // namespace pelorin
