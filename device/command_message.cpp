#include "device/command_message.h"

#include <cstring>

namespace pelorin {
namespace {

void put32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace

void EncodeCmdHead(const stIO_CmdHead& head, uint8_t* out) {
    put32(out, head.magic);
    put32(out + 4, head.length);
    put32(out + 8, head.code);
    put32(out + 12, head.reserved0);
    std::memcpy(out + 16, head.reserved1, sizeof head.reserved1);
}

stIO_CmdHead DecodeCmdHead(const uint8_t* in) {
    stIO_CmdHead head;
    head.magic = get32(in);
    head.length = get32(in + 4);
    head.code = get32(in + 8);
    head.reserved0 = get32(in + 12);
    std::memcpy(head.reserved1, in + 16, sizeof head.reserved1);
    return head;
}

void EncodeAvHead(const stAV_CmdHead& head, uint8_t* out) {
    put32(out, head.magic);
    put32(out + 4, head.length);
    put32(out + 8, head.time);
    put32(out + 12, head.reserved);
}

stAV_CmdHead DecodeAvHead(const uint8_t* in) {
    stAV_CmdHead head;
    head.magic = get32(in);
    head.length = get32(in + 4);
    head.time = get32(in + 8);
    head.reserved = get32(in + 12);
    return head;
}

std::size_t BuildCommand(uint8_t (&PacketBuf)[kPacketBufSize], uint32_t code, const void* payload,
                         std::size_t length) {
    std::memset(PacketBuf, 0, sizeof PacketBuf);
    if (length > kMaxCmdPayload || (length > 0 && !payload)) return 0;
    stIO_CmdHead head;
    head.length = static_cast<uint32_t>(length);
    head.code = code;
    EncodeCmdHead(head, PacketBuf);
    if (length > 0) std::memcpy(PacketBuf + kCmdHeadSize, payload, length);
    return kCmdHeadSize + length;
}

} // namespace pelorin
