// The checked command sender every page uses, and the talk-back data sender.
#pragma once

#include "device/client_info.h"

#include <cstddef>
#include <cstdint>

namespace pelorin {

constexpr int kStringNotConnected = 6039;
constexpr int kStringLoginError = 6040;
constexpr int kStringSetPasswordFirst = 6041;
constexpr const char* kFactoryPassword = "907";

// Sends a command to the device at `index` unless it has no session (6039),
// is not logged in (6040; the login itself always goes), or still has its
// factory password (6041 and the first-time password dialog; login and
// set-password go). Boxes appear only when `show` is true, which only the
// GUI thread passes. Returns the write's result or -1 when refused.
int32_t SendIOCtrl(ClientInfo& store, int index, uint32_t code, const void* payload, std::size_t length, bool show);
int32_t SendIOCtrl(int index, uint32_t code, const void* payload, std::size_t length, bool show);

// One talk-back block on channel 1 with its 16-byte header; no checks.
int32_t SendAVData(ClientInfo& store, int index, const void* data, std::size_t length);
int32_t SendAVData(int index, const void* data, std::size_t length);
// The same to a record the caller holds (the talk-back sender, which must not
// look a device up again by an index that may have moved meanwhile).
int32_t SendAVData(DeviceRecord& dev, const void* data, std::size_t length);

} // namespace pelorin
