/*
 * Encodes and decodes frame headers and the session and control payloads, and checks whether a
 * header is legal on a given stream. Multi-byte integers go through the little-endian put/get
 * helpers, except the IPv4 address bytes, which encodeAddr writes most significant first.
 */
#include "wire.h"

#include <cstring>

namespace p2p {

void encodeHeader(uint8_t* out, const FrameHeader& h) {
    out[0] = h.type;
    out[1] = h.channel;
    put16(out + 2, h.reserved);
    put32(out + 4, h.length);
}

FrameHeader decodeHeader(const uint8_t* in) {
    return FrameHeader{in[0], in[1], get16(in + 2), get32(in + 4)};
}

bool headerValid(const FrameHeader& h, Stream s) {
    if (h.reserved != 0) return false;
    const bool channelled = h.type == kData || h.type == kCredit;
    if (!channelled && h.channel != 0) return false;
    // The channel limit of 8 is fixed here rather than taken from P2P_CHANNELS.
    if (channelled && h.channel >= 8) return false;
    const uint32_t n = h.length;
    if (s == Stream::Session) {
        switch (h.type) {
        case kHello:
            return n == kHelloSize;
        case kHelloAck:
            return n == kHelloAckSize;
        case kData:
            return n >= 1 && n <= kMaxData;
        case kCredit:
            return n == 4;
        case kPing:
        case kPong:
        case kClose:
            return n == 0;
        default:
            return false;
        }
    }
    switch (h.type) {
    case kRegister:
        return n == kRegisterSize;
    case kRegisterAck:
        return n == kRegisterAckSize;
    case kLookup:
        return n == kLookupSize;
    case kLookupReply:
        // The fixed part plus a whole number of addresses, up to four: two addresses give 8 + 16 =
        // 24 bytes.
        return n >= kLookupReplyFixed && n <= kLookupReplyFixed + kMaxLookupAddrs * kAddrSize &&
               (n - kLookupReplyFixed) % kAddrSize == 0;
    case kRelayOffer:
    case kRelayJoin:
        return n == kTicketSize;
    case kRelayReady:
        return n == kStatusSize;
    case kProbeReply:
        return n == kAddrSize;
    case kRelayRequest:
    case kProbe:
    case kPing:
    case kPong:
        return n == 0;
    default:
        return false;
    }
}

std::string addrText(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

void encodeUid(uint8_t* out, const std::string& uid) {
    std::memset(out, 0, kUidField);
    // Longer UIDs are cut to 31 bytes, so the field always ends with at least one NUL.
    std::memcpy(out, uid.data(), uid.size() < kUidField - 1 ? uid.size() : kUidField - 1);
}

std::string decodeUid(const uint8_t* in) {
    size_t n = 0;
    // Stops at the field end even if no NUL is present, so at most 32 characters are read.
    while (n < kUidField && in[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(in), n);
}

bool uidValid(const char* uid) {
    if (!uid) return false;
    size_t n = 0;
    for (; uid[n]; ++n) {
        // Fails as soon as a 32nd character appears; each character must be printable ASCII other
        // than space.
        if (n >= kUidField - 1) return false;
        if (uid[n] <= ' ' || uid[n] > '~') return false;
    }
    return n > 0;
}

void encodeHello(uint8_t* out, const Hello& h) {
    put32(out, kMagic);
    put16(out + 4, h.version);
    put16(out + 6, h.flags);
    encodeUid(out + 8, h.uid);
    put32(out + 8 + kUidField, h.window);
}

bool decodeHello(const uint8_t* in, Hello& h) {
    if (get32(in) != kMagic) return false;
    h.version = get16(in + 4);
    h.flags = get16(in + 6);
    h.uid = decodeUid(in + 8);
    h.window = get32(in + 8 + kUidField);
    // The fields are filled in even when the version does not match and false is returned.
    return h.version == kVersion;
}

void encodeAddr(uint8_t* out, const Addr4& a) {
    // The IP goes out most significant byte first while the port is little-endian; the two padding
    // bytes are zero.
    out[0] = uint8_t(a.ip >> 24);
    out[1] = uint8_t(a.ip >> 16);
    out[2] = uint8_t(a.ip >> 8);
    out[3] = uint8_t(a.ip);
    put16(out + 4, a.port);
    put16(out + 6, 0);
}

Addr4 decodeAddr(const uint8_t* in) {
    return Addr4{(uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3],
                 get16(in + 4)};
}

void encodeRegister(uint8_t* out, const Register& r) {
    encodeUid(out, r.uid);
    encodeAddr(out + kUidField, r.direct);
}

Register decodeRegister(const uint8_t* in) {
    return Register{decodeUid(in), decodeAddr(in + kUidField)};
}

} // namespace p2p
