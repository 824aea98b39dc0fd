// Payloads of the remote configuration commands and the mapping between the
// camera's values and the entries the pages show. Pure functions.
#pragma once

#include "device/device_record.h"

#include <array>
#include <cstdint>
#include <string>

namespace pelorin {

constexpr std::size_t kSetRecordSize = 12;
constexpr std::size_t kSetMotionSize = 8;
constexpr std::size_t kFormatStorageSize = 8;
constexpr std::size_t kSetPasswordSize = 64;
constexpr std::size_t kPasswordTextField = 32;
// Longest password the device list keeps (16 bytes with the terminator).
constexpr std::size_t kMaxPasswordLength = kPasswordSize - 1;
// Longest text the password edits take; a longer one is refused at Set.
constexpr int kPasswordEditLength = 16;

std::array<uint8_t, kSetRecordSize> EncodeSetRecord(int32_t recordMode);
std::array<uint8_t, kSetMotionSize> EncodeSetMotion(int32_t sensitivity);
std::array<uint8_t, kFormatStorageSize> EncodeFormatStorage();
// Old and new password, each in a 32-byte zero-filled field.
std::array<uint8_t, kSetPasswordSize> EncodeSetPassword(const std::string& oldPassword,
                                                        const std::string& newPassword);

// The drop-down entry of a stored value, or -1 for none. A value still
// asked for (-1) shows the first entry.
int RecordModeEntry(int32_t recordMode);
int MotionEntry(int32_t sensitivity);
int32_t MotionValueOfEntry(int entry);

// What is wrong with a password change, as a string id, or 0 when it may be
// sent: a text too long for the list (kPasswordTooLong), an empty one
// (6052), an old password that is not the device's (6054), a new one equal
// to the factory password (6062).
constexpr int kPasswordTooLong = -2;
int PasswordChangeProblem(const std::string& oldPassword, const std::string& newPassword,
                          const std::string& devicePassword);

} // namespace pelorin
