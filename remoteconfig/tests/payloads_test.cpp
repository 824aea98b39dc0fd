// Command payloads, value-to-entry mappings and the password checks.
#include "remoteconfig/remote_payloads.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorin;

namespace {

// Renders each byte as two lowercase hex digits in array order, so the expected strings read as
// the payload bytes themselves.
template <std::size_t N> std::string hex(const std::array<uint8_t, N>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

} // namespace

TEST(RemotePayloads, SetCommands) {
    EXPECT_EQ(hex(EncodeSetRecord(1)), "000000000100000000000000");
    // 75 is hex 4b, written little-endian at offset 4 of the 8-byte array.
    EXPECT_EQ(hex(EncodeSetMotion(75)), "000000004b000000");
    EXPECT_EQ(hex(EncodeFormatStorage()), "0000000000000000");
}

TEST(RemotePayloads, PasswordFieldsAreZeroFilled) {
    const auto payload = EncodeSetPassword("907", "fifteen-chars15");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data())), "907");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 32)), "fifteen-chars15");
    // "907" fills bytes 0 to 2, so bytes 3 to 31 must be zero; the 15-character new password fills
    // bytes 32 to 46, leaving 47 to 63 zero.
    for (std::size_t i = 3; i < 32; ++i)
        EXPECT_EQ(payload[i], 0) << i;
    for (std::size_t i = 47; i < 64; ++i)
        EXPECT_EQ(payload[i], 0) << i;
}

TEST(RemotePayloads, EntriesOfStoredValues) {
    struct Case {
        int32_t value;
        int record, motion;
    } const cases[] = {
        {-1, 0, 0},  {0, 0, 0},   {1, 1, 0},   {2, -1, 0},    {24, -1, 0},  {25, -1, 1},
        {60, -1, 2}, {75, -1, 3}, {99, -1, 3}, {100, -1, -1}, {-7, -1, -1},
    };
    // Each value is checked against both mappings at once: 24 is still motion entry 0, 99 is still
    // entry 3, and 2 fits no record entry.
    for (const Case& c : cases) {
        EXPECT_EQ(RecordModeEntry(c.value), c.record) << c.value;
        EXPECT_EQ(MotionEntry(c.value), c.motion) << c.value;
    }
    for (int entry = 0; entry < 4; ++entry)
        EXPECT_EQ(MotionValueOfEntry(entry), entry * 25);
}

TEST(RemotePayloads, PasswordChecksInOrder) {
    struct Case {
        const char* name;
        std::string oldPassword, newPassword;
        int problem;
    } const cases[] = {
        {"accepted", "Secret1", "Secret2", 0},
        {"old in another case", "secret1", "Secret2", 6054},
        {"old wrong", "nope", "Secret2", 6054},
        {"new is the factory one", "Secret1", "907", 6062},
        {"empty new", "Secret1", "", 6052},
        {"empty old", "", "Secret2", 6052},
        {"new of 15 characters", "Secret1", std::string(15, 'p'), 0},
        {"new of 16 characters", "Secret1", std::string(16, 'p'), kPasswordTooLong},
        {"old of 16 characters", std::string(16, 'o'), "Secret2", kPasswordTooLong},
    };
    // The cases follow PasswordChangeProblem's order against the device password Secret1. A
    // 16-character old or new text hits the length check first, and a change of case in the old
    // password counts as wrong.
    for (const Case& c : cases)
        EXPECT_EQ(PasswordChangeProblem(c.oldPassword, c.newPassword, "Secret1"), c.problem) << c.name;
}
