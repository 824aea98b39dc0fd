/*
 * Encodes a list of up to kMaxServers IPv4 addresses into a fixed-length string of letters A-P and
 * parses it back. makeServerString packs a record (tag byte, family, count, 6 bytes per address,
 * zero fill, trailing CRC-32) and then writes two letters per byte. parseServerString reverses
 * this: it picks the family from the text length, then checks the letters, the CRC and the record
 * fields before decoding any address.
 */
#include "server_string.h"

#include <cstring>

namespace p2p {
namespace {

constexpr uint8_t kTag = 0x5A;

// Bitwise reflected CRC-32 with the 0xEDB88320 polynomial, one input bit per inner step and no
// lookup table.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

} // namespace

size_t serverStringLength(int family) {
    // Each letter holds 4 bits, so family 0 gives a 64-byte record and family 1 a 53-byte one;
    // both fit 3 + 4*6 + 4 bytes.
    return family == 0 ? 128 : family == 1 ? 106 : 0;
}

std::string makeServerString(int family, const std::vector<Addr4>& servers) {
    const size_t letters = serverStringLength(family);
    if (letters == 0 || servers.empty() || servers.size() > kMaxServers) return {};
    std::vector<uint8_t> rec(letters / 2, 0);
    rec[0] = kTag;
    rec[1] = uint8_t(family);
    rec[2] = uint8_t(servers.size());
    for (size_t i = 0; i < servers.size(); ++i) {
        uint8_t e[kAddrSize];
        encodeAddr(e, servers[i]);
        std::memcpy(&rec[3 + 6 * i], e, 6); // the padding is not stored
    }
    // The CRC covers every byte before the last four, including the zero fill, and is stored
    // little-endian.
    put32(&rec[rec.size() - 4], crc32(rec.data(), rec.size() - 4));
    std::string out;
    for (uint8_t b : rec) {
        // High nibble first: the byte 0x3C becomes "DM".
        out += char('A' + (b >> 4));
        out += char('A' + (b & 15));
    }
    return out;
}

std::optional<ServerList> parseServerString(const char* text) {
    if (!text) return std::nullopt;
    const size_t n = std::strlen(text);
    int family = -1;
    // The two families have different lengths, so at most one of these matches.
    if (n == serverStringLength(0)) family = 0;
    if (n == serverStringLength(1)) family = 1;
    if (family < 0) return std::nullopt;
    std::vector<uint8_t> rec(n / 2);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c < 'A' || c > 'P') return std::nullopt;
        // Even positions fill the high nibble and odd positions the low one, mirroring
        // makeServerString.
        rec[i / 2] = uint8_t(rec[i / 2] | ((c - 'A') << (i % 2 ? 0 : 4)));
    }
    // The CRC is checked before the header fields, so a damaged string fails here.
    if (get32(&rec[rec.size() - 4]) != crc32(rec.data(), rec.size() - 4)) return std::nullopt;
    if (rec[0] != kTag || rec[1] != family || rec[2] == 0 || rec[2] > kMaxServers) return std::nullopt;
    ServerList list;
    list.family = family;
    for (size_t i = 0; i < rec[2]; ++i) {
        uint8_t e[8] = {};
        // The 6 stored bytes go into a zeroed 8-byte buffer, so the address has the kAddrSize
        // layout with zero padding.
        std::memcpy(e, &rec[3 + 6 * i], 6);
        list.servers.push_back(decodeAddr(e));
    }
    return list;
}

} // namespace p2p
