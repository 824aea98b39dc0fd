/*
 * Writes and reads the two message headers field by field in little-endian order, so the wire
 * layout does not depend on the host's struct packing or byte order. Each decode reads exactly the
 * bytes its encode writes, and reserved fields are carried through unchanged. BuildCommand
 * assembles a whole command message in a fixed 1024-byte buffer.
 */
#include "device/command_message.h"

#include "device/little_endian.h"

#include <cstring>

namespace pelorin {

void EncodeCmdHead(const stIO_CmdHead& head, uint8_t* out) {
    PutLE<uint32_t>(out, head.magic);
    PutLE<uint32_t>(out + 4, head.length);
    PutLE<uint32_t>(out + 8, head.code);
    PutLE<uint32_t>(out + 12, head.reserved0);
    // The 8 reserved bytes fill offsets 16 to 23, which ends the 24-byte header.
    std::memcpy(out + 16, head.reserved1, sizeof head.reserved1);
}

stIO_CmdHead DecodeCmdHead(const uint8_t* in) {
    stIO_CmdHead head;
    head.magic = GetLE<uint32_t>(in);
    head.length = GetLE<uint32_t>(in + 4);
    head.code = GetLE<uint32_t>(in + 8);
    head.reserved0 = GetLE<uint32_t>(in + 12);
    std::memcpy(head.reserved1, in + 16, sizeof head.reserved1);
    return head;
}

void EncodeAvHead(const stAV_CmdHead& head, uint8_t* out) {
    PutLE<uint32_t>(out, head.magic);
    PutLE<uint32_t>(out + 4, head.length);
    PutLE<uint32_t>(out + 8, head.time);
    PutLE<uint32_t>(out + 12, head.reserved);
}

stAV_CmdHead DecodeAvHead(const uint8_t* in) {
    stAV_CmdHead head;
    head.magic = GetLE<uint32_t>(in);
    head.length = GetLE<uint32_t>(in + 4);
    head.time = GetLE<uint32_t>(in + 8);
    head.reserved = GetLE<uint32_t>(in + 12);
    return head;
}

std::size_t BuildCommand(uint8_t (&PacketBuf)[kPacketBufSize], uint32_t code, const void* payload,
                         std::size_t length) {
    // The buffer is cleared first, so a refused build leaves no earlier message behind and unused
    // bytes go out as zero.
    std::memset(PacketBuf, 0, sizeof PacketBuf);
    // A payload of up to 1000 bytes fits. A non-empty length with a null payload is also refused,
    // and both refusals return 0.
    if (length > kMaxCmdPayload || (length > 0 && !payload)) return 0;
    stIO_CmdHead head;
    head.length = static_cast<uint32_t>(length);
    head.code = code;
    EncodeCmdHead(head, PacketBuf);
    if (length > 0) std::memcpy(PacketBuf + kCmdHeadSize, payload, length);
    return kCmdHeadSize + length;
}

} // namespace pelorin
