// Byte layouts of everything sent between peers and the p2pserver, with
// explicit little-endian encoding in one place. See docs/p2p-protocol.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace p2p {

// ---- little-endian helpers -------------------------------------------------
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) {
    return get32(p) | (uint64_t(get32(p + 4)) << 32);
}

// ---- frame header: 8 bytes in front of every message ----------------------
constexpr size_t kHeaderSize = 8;
constexpr uint32_t kMaxData = 65536;    // largest DATA payload
constexpr uint32_t kMagic = 0x31504C50; // "PLP1"
constexpr uint16_t kVersion = 2;        // 2: 32-byte UID fields
constexpr size_t kUidField = 32;        // up to 31 characters and at least one NUL

enum FrameType : uint8_t {
    // session stream (direct or through the relay)
    kHello = 0x01,
    kHelloAck = 0x02,
    kData = 0x03,
    kCredit = 0x04,
    kPing = 0x05,
    kPong = 0x06,
    kClose = 0x07,
    // server control
    kRegister = 0x20,
    kRegisterAck = 0x21,
    kLookup = 0x22,
    kLookupReply = 0x23,
    kRelayRequest = 0x24,
    kRelayOffer = 0x25,
    kRelayJoin = 0x26,
    kRelayReady = 0x27,
    kProbe = 0x28,
    kProbeReply = 0x29,
};

struct FrameHeader {
    uint8_t type = 0;
    uint8_t channel = 0;
    uint16_t reserved = 0;
    uint32_t length = 0;
};

void encodeHeader(uint8_t* out, const FrameHeader& h);
FrameHeader decodeHeader(const uint8_t* in);

// Which stream a frame belongs to decides which types are legal.
enum class Stream { Session, Control };

// True when the header is well formed for the stream: known type, channel in
// range, reserved zero, payload length exactly as the type requires.
bool headerValid(const FrameHeader& h, Stream s);

// ---- payloads --------------------------------------------------------------
struct Addr4 {
    uint32_t ip = 0; // host order, 127.0.0.1 = 0x7F000001
    uint16_t port = 0;
    bool operator==(const Addr4&) const = default;
};
std::string addrText(uint32_t ip);

constexpr size_t kHelloSize = 8 + kUidField + 4; // 44
struct Hello {
    uint16_t version = kVersion;
    uint16_t flags = 0;
    std::string uid;
    uint32_t window = 0;
};
void encodeHello(uint8_t* out, const Hello& h);
bool decodeHello(const uint8_t* in, Hello& h); // false: wrong magic or version

constexpr size_t kHelloAckSize = 8;
constexpr size_t kRegisterSize = kUidField + 8; // 40
struct Register {
    std::string uid;
    Addr4 direct; // ip 0: no direct path offered
};
void encodeRegister(uint8_t* out, const Register& r);
Register decodeRegister(const uint8_t* in);

constexpr size_t kAddrSize = 8; // ip(4, a.b.c.d order) port(2) pad(2)
void encodeAddr(uint8_t* out, const Addr4& a);
Addr4 decodeAddr(const uint8_t* in);

constexpr size_t kRegisterAckSize = 12; // status(4) observed address(8)
constexpr size_t kLookupSize = kUidField;
constexpr size_t kLookupReplyFixed = 8; // status(4) count(1) pad(3)
constexpr size_t kMaxLookupAddrs = 4;
constexpr size_t kTicketSize = 8;
constexpr size_t kStatusSize = 4;

void encodeUid(uint8_t* out, const std::string& uid); // kUidField bytes, NUL padded
std::string decodeUid(const uint8_t* in);
bool uidValid(const char* uid);

// A whole frame (header + payload) in one buffer, for control messages.
template <size_t N> struct Frame {
    std::array<uint8_t, kHeaderSize + N> bytes{};
    explicit Frame(uint8_t type, uint8_t channel = 0) {
        encodeHeader(bytes.data(), FrameHeader{type, channel, 0, uint32_t(N)});
    }
    uint8_t* payload() { return bytes.data() + kHeaderSize; }
    const uint8_t* data() const { return bytes.data(); }
    static constexpr size_t size() { return kHeaderSize + N; }
};

} // namespace p2p
