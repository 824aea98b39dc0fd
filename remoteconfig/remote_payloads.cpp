/*
 * Builds fixed-size little-endian command payloads, converts between stored camera values and
 * drop-down entries, and checks password changes, keeping no state.
 */
#include "remoteconfig/remote_payloads.h"

#include "device/io_ctrl.h"
#include "device/little_endian.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

std::array<uint8_t, kSetRecordSize> EncodeSetRecord(int32_t recordMode) {
    std::array<uint8_t, kSetRecordSize> payload{};
    // The value fills bytes 4 to 7 and every other byte stays zero: mode 1 gives hex
    // 000000000100000000000000.
    PutLE<int32_t>(payload.data() + 4, recordMode);
    return payload;
}

std::array<uint8_t, kSetMotionSize> EncodeSetMotion(int32_t sensitivity) {
    std::array<uint8_t, kSetMotionSize> payload{};
    PutLE<int32_t>(payload.data() + 4, sensitivity);
    return payload;
}

std::array<uint8_t, kFormatStorageSize> EncodeFormatStorage() {
    return {};
}

std::array<uint8_t, kSetPasswordSize> EncodeSetPassword(const std::string& oldPassword,
                                                        const std::string& newPassword) {
    std::array<uint8_t, kSetPasswordSize> payload{};
    // Each password is cut at 32 bytes, so a 32-byte password fills its field with no zero byte
    // after it.
    std::memcpy(payload.data(), oldPassword.data(), std::min(oldPassword.size(), kPasswordTextField));
    std::memcpy(payload.data() + kPasswordTextField, newPassword.data(),
                std::min(newPassword.size(), kPasswordTextField));
    return payload;
}

int RecordModeEntry(int32_t recordMode) {
    if (recordMode == -1) return 0;
    return recordMode == 0 || recordMode == 1 ? recordMode : -1;
}

int MotionEntry(int32_t sensitivity) {
    if (sensitivity == -1) return 0;
    if (sensitivity < 0 || sensitivity >= 100) return -1;
    // Each quarter of 0..99 is one entry: 60 / 25 gives entry 2, 24 gives 0. 100, or any negative
    // value other than -1, gives -1.
    return sensitivity / 25;
}

int32_t MotionValueOfEntry(int entry) {
    return entry * 25;
}

int PasswordChangeProblem(const std::string& oldPassword, const std::string& newPassword,
                          const std::string& devicePassword) {
    constexpr int kEmpty = 6052, kOldWrong = 6054, kFactory = 6062;
    // Length is checked before emptiness, so a too-long old password is reported even when the new
    // one is empty. The old password must match byte for byte, case included.
    if (oldPassword.size() > kMaxPasswordLength || newPassword.size() > kMaxPasswordLength)
        return kPasswordTooLong;
    if (oldPassword.empty() || newPassword.empty()) return kEmpty;
    if (oldPassword != devicePassword) return kOldWrong;
    if (newPassword == kFactoryPassword) return kFactory;
    return 0;
}

} // namespace pelorin
