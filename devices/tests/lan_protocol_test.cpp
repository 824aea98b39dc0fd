// The LAN search datagrams: request bytes, which answers are taken, how
// their texts are read, and the known-ID rule.
#include "devices/lan_search_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pelorin;

namespace {

// Builds a zero-filled datagram of the given size. Bytes 2 and 3 are 0x01 and the marker, the
// address goes at offset 4 and the ID at offset 256, and each text is copied only if it fits. The
// zero fill ends each text.
std::vector<uint8_t> answer(const char* address, const char* uid, std::size_t size = kLanAnswerSize,
                            uint8_t markerHigh = 0x08) {
    std::vector<uint8_t> bytes(size, 0);
    if (size >= 4) bytes[2] = 0x01, bytes[3] = markerHigh;
    if (size > 4 + std::strlen(address)) std::memcpy(bytes.data() + 4, address, std::strlen(address));
    if (size >= 256 + std::strlen(uid)) std::memcpy(bytes.data() + 256, uid, std::strlen(uid));
    return bytes;
}

} // namespace

// The request is exactly these four bytes.
TEST(LanProtocol, RequestBytes) {
    const LanSearchRequest request = EncodeLanSearchRequest();
    EXPECT_EQ(request, (LanSearchRequest{0x59, 0x48, 0x01, 0x01}));
}

TEST(LanProtocol, WhichAnswersAreTaken) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    // An answer is taken when it has at least kLanAnswerSize bytes and a marker of 0x08. Extra
    // bytes are ignored, one byte short is refused, and a null pointer is refused whatever the
    // size.
    const Case cases[] = {
        {"whole answer", answer("10.1.2.3", "CAM-1"), true},
        {"longer datagram", answer("10.1.2.3", "CAM-1", 1200), true},
        {"one byte short", answer("10.1.2.3", "CAM-1", kLanAnswerSize - 1), false},
        {"empty", {}, false},
        {"other marker", answer("10.1.2.3", "CAM-1", kLanAnswerSize, 0x09), false},
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeLanAnswer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.has_value(), c.taken) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->address(), "10.1.2.3") << c.name;
            EXPECT_EQ(decoded->uid(), "CAM-1") << c.name;
        }
    }
    EXPECT_FALSE(DecodeLanAnswer(nullptr, 500));
}

// With no zero byte anywhere, the address runs up to the ID's offset and the ID fills its whole
// field.
TEST(LanProtocol, UnterminatedTextsStopAtTheirFields) {
    std::vector<uint8_t> bytes(kLanAnswerSize, 'x');
    bytes[2] = 0x01;
    bytes[3] = 0x08;
    const auto decoded = DecodeLanAnswer(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->address().size(), kLanUidOffset - kLanAddressOffset);
    EXPECT_EQ(decoded->uid(), std::string(kLanUidField, 'x'));
}

// As the cases expect, an ID counts as known when it matches a known ID or is a leading part of
// one, the empty ID included. The match is case-sensitive, and nothing counts as known when the
// list is empty.
TEST(LanProtocol, KnownIds) {
    const std::vector<std::string> known = {"AIPC-000123-ABCDE", "MA-1"};
    struct Case {
        const char* uid;
        bool known;
    } const cases[] = {
        {"AIPC-000123-ABCDE", true},  {"AIPC-000123", true}, {"", true},     {"AIPC-000123-ABCDEF", false},
        {"aipc-000123-abcde", false}, {"MA-12", false},      {"MA-1", true}, {"OTHER", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKnownLanUid(c.uid, known), c.known) << c.uid;
    EXPECT_FALSE(IsKnownLanUid("X", {}));
}
