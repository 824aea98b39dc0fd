// The LAN search datagrams: the 4-byte request and the 280-byte answer a
// camera sends back. Pure encode/decode, no sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

constexpr uint16_t kLanSearchPort = 18523;
constexpr std::size_t kLanRequestSize = 4;
constexpr std::size_t kLanAnswerSize = 280;
constexpr uint16_t kLanAnswerMarker = 0x0801;
constexpr std::size_t kLanAddressOffset = 4;
constexpr std::size_t kLanUidOffset = 256;
constexpr std::size_t kLanUidField = 24;
// Answers kept per search; later ones are dropped.
constexpr std::size_t kLanFoundMax = 230;

using LanSearchRequest = std::array<uint8_t, kLanRequestSize>;

// One answer as received: the first 280 bytes, kept unchanged.
struct LanAnswer {
    std::array<uint8_t, kLanAnswerSize> bytes{};

    // The camera's address text (offset 4) and device ID (offset 256), each
    // ending at its terminator or at the end of its field.
    std::string address() const;
    std::string uid() const;
};

LanSearchRequest EncodeLanSearchRequest();

// The answer in a datagram, or nothing when it is shorter than 280 bytes or
// carries another marker.
std::optional<LanAnswer> DecodeLanAnswer(const uint8_t* data, std::size_t size);

// An answer names a known camera when its device ID is the beginning of a
// known ID (so an empty ID is always known).
bool IsKnownLanUid(const std::string& answerUid, const std::vector<std::string>& knownUids);

} // namespace pelorin
