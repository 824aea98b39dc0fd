/*
 * Writes and reads the 16-byte framed-message header one byte at a time in big-endian order, so
 * the layout does not depend on the host's byte order. Encoding fills every field and zeroes the
 * reserved word. Decoding reads only cmd, the first two bytes of sn, and dalen.
 */
#include "frame_codec.h"

namespace linkvane {

namespace {

void putBigEndian16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

void putBigEndian32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint16_t getBigEndian16(const uint8_t* in) {
    // in[0] is promoted to int before the shift, so the bytes {0x12, 0x34} give 0x1234.
    return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

uint32_t getBigEndian32(const uint8_t* in) {
    // Each byte is widened to 32 bits before shifting, so a top byte such as 0x80 never lands in
    // the sign bit of an int.
    return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | uint32_t{in[3]};
}

} // namespace

void encodeFrameHeader(uint8_t* out, uint16_t cmd, uint32_t sn, uint32_t dalen) {
    auto* header = reinterpret_cast<WireFrameHeader*>(out);
    header->magic[0] = kFrameMagic;
    header->magic[1] = kFrameMagic;
    putBigEndian16(header->cmd, cmd);
    putBigEndian32(header->sn, sn);
    putBigEndian32(header->dalen, dalen);
    putBigEndian32(header->reserved, 0);
}

// The caller must supply at least two readable bytes.
bool startsWithFrameMagic(const uint8_t* bytes) {
    return bytes[0] == kFrameMagic && bytes[1] == kFrameMagic;
}

ReceivedHeader decodeFrameHeader(const uint8_t* bytes) {
    const auto* header = reinterpret_cast<const WireFrameHeader*>(bytes);
    // sn is read with the 16-bit helper, which takes only bytes 4 and 5. A sender's sn of
    // 0x00010002 therefore arrives as 1.
    return ReceivedHeader{getBigEndian16(header->cmd), getBigEndian16(header->sn),
                          getBigEndian32(header->dalen)};
}

} // namespace linkvane
