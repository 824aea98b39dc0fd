/*
 * Encodes the fixed search request and decodes answers, reading the text fields without relying on
 * a terminator.
 */
#include "devices/lan_search_protocol.h"

#include "device/little_endian.h"

#include <cstring>

namespace pelorin {
namespace {

std::string boundedText(const uint8_t* field, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(field);
    // strnlen stops at the field's width, so a field without a terminator yields all its bytes and
    // nothing beyond them.
    return std::string(text, strnlen(text, width));
}

} // namespace

std::string LanAnswer::address() const {
    return boundedText(bytes.data() + kLanAddressOffset, kLanUidOffset - kLanAddressOffset);
}

std::string LanAnswer::uid() const {
    return boundedText(bytes.data() + kLanUidOffset, kLanUidField);
}

LanSearchRequest EncodeLanSearchRequest() {
    LanSearchRequest request{};
    PutLE<uint16_t>(request.data(), 0x4859);
    PutLE<uint16_t>(request.data() + 2, 0x0101);
    return request;
}

std::optional<LanAnswer> DecodeLanAnswer(const uint8_t* data, std::size_t size) {
    if (!data || size < kLanAnswerSize) return std::nullopt;
    // Bytes 2 and 3, read little-endian, must equal the answer marker. Bytes after the first 280
    // are ignored.
    if (GetLE<uint16_t>(data + 2) != kLanAnswerMarker) return std::nullopt;
    LanAnswer answer;
    std::memcpy(answer.bytes.data(), data, kLanAnswerSize);
    return answer;
}

bool IsKnownLanUid(const std::string& answerUid, const std::vector<std::string>& knownUids) {
    for (const std::string& known : knownUids)
        if (known.compare(0, answerUid.size(), answerUid) == 0) return true;
    return false;
}

} // namespace pelorin
