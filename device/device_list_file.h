// Byte layout of the device list file "clientinfo" and its pure encode and
// decode functions (no file access, no logging: safe to fuzz).
//
//   offset 0     1024 bytes   header, never interpreted, kept as read
//   offset 1024  2048 bytes   record settings (record folder, segment length)
//   offset 3072  256 x n      device records in list order
//
// Everything is little-endian. The device count is not stored: it is
// (size - 3072) / 256. A file whose size is not 3072 + 256 x n was not
// written whole; the whole records it holds are still taken.
#pragma once

#include "device/device_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

constexpr std::size_t kHeaderSize = 1024;
constexpr std::size_t kSettingsSize = 2048;
constexpr std::size_t kListPrefixSize = kHeaderSize + kSettingsSize; // 3072
constexpr std::size_t kRecPathSize = 128;
// Files beyond this size are not loaded: 100 000 devices is far more than a
// viewer shows, and a bigger file is damage, not a list.
constexpr std::size_t kMaxListFileSize = kListPrefixSize + kDeviceRecordSize * 100000;

// Offsets of the fields within one 256-byte device record.
namespace rec {
constexpr std::size_t uid = 0, name = 32, password = 64, newPassword = 80, session = 96, loginResult = 100,
                      recorder = 104, avThread = 108, recStartSec = 112, player = 116, lastVideoSeq = 120,
                      frameCount = 124, rateTick = 128, frameRate = 132, tfCardState = 136,
                      motionSensitivity = 140, recordMode = 144, paneIndex = 148, videoWidth = 150,
                      videoHeight = 152, retryCount = 154, avThreadRun = 156, liveStopped = 157, liveOn = 158,
                      avReset = 159, recordOn = 160, recording = 161, unused162 = 162, connecting = 163,
                      devType = 164, searchStep = 165, isReset = 166, streamQuality = 167, talkOn = 168,
                      unused169 = 169, treeIcon = 170, unusedTail = 171;
} // namespace rec

// The settings block: record folder and segment length, the rest kept.
struct RecordSettings {
    char recPath[kRecPathSize] = {};
    int32_t recDuration = 0;
    std::array<uint8_t, kSettingsSize - kRecPathSize - 4> rest{};
};

// What a file's bytes hold, before any defaults are applied.
struct DeviceListContent {
    bool prefixTaken = false; // header and settings were present
    bool whole = false;       // the size was 3072 + 256 x n within the limit
    std::array<uint8_t, kHeaderSize> header{};
    RecordSettings settings;
    std::vector<std::array<uint8_t, kDeviceRecordSize>> records;
};

DeviceListContent ParseDeviceList(const uint8_t* data, std::size_t size);

void EncodeSettings(const RecordSettings& settings, uint8_t* out);
RecordSettings DecodeSettings(const uint8_t* in);

// A record's 256 file bytes from its identity and current run-time state;
// the unused bytes come from record.fileBytes.
std::array<uint8_t, kDeviceRecordSize> EncodeDeviceRecord(const DeviceRecord& record);
// Identity, devType and the unused bytes from a record's file bytes; the
// other run-time fields are left to initDevRuntime.
void DecodeDeviceRecord(const uint8_t* in, DeviceRecord& record);

// The whole file.
std::vector<uint8_t> EncodeDeviceList(const std::array<uint8_t, kHeaderSize>& header,
                                      const RecordSettings& settings,
                                      const std::vector<std::array<uint8_t, kDeviceRecordSize>>& records);

} // namespace pelorin
