// The 16-byte header in front of every framed message, big-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linkvane {

struct WireFrameHeader {
    uint8_t magic[2]; // 0x5A 0x5A
    uint8_t cmd[2];
    uint8_t sn[4];
    uint8_t dalen[4]; // bytes after the header
    uint8_t reserved[4];
};
static_assert(sizeof(WireFrameHeader) == 16);
static_assert(offsetof(WireFrameHeader, cmd) == 2);
static_assert(offsetof(WireFrameHeader, sn) == 4);
static_assert(offsetof(WireFrameHeader, dalen) == 8);
static_assert(offsetof(WireFrameHeader, reserved) == 12);

inline constexpr std::size_t kFrameHeaderSize = sizeof(WireFrameHeader);
inline constexpr std::size_t kUuidBlockSize = 32;
inline constexpr uint8_t kFrameMagic = 0x5A;

// What a receiver takes from a header: sn is only the upper 16 bits of the
// sender's 32-bit field (bytes 4-5); bytes 6-7 and the reserved word are ignored.
struct ReceivedHeader {
    uint16_t cmd;
    uint16_t sn;
    uint32_t dalen;
};

void encodeFrameHeader(uint8_t* out, uint16_t cmd, uint32_t sn, uint32_t dalen);
bool startsWithFrameMagic(const uint8_t* bytes);
ReceivedHeader decodeFrameHeader(const uint8_t* bytes);

} // namespace linkvane
