// Senders of command messages that skip the user-facing checks: used inside
// the device store (stop streams of a deleted device, login after a
// password edit).
#pragma once

#include "device/command_message.h"
#include "device/device_record.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelorin {

// Header and payload in one write on channel 0 of the record's session.
// Returns the write's result (bytes written or a negative error), -1 when
// the payload is too long for a message.
int32_t sendCmd(DeviceRecord& record, uint32_t code, const void* payload, std::size_t length);

// Sends the login request with the record's password if it has a session.
// Returns 0.
int32_t sendLogin(DeviceRecord& record);

// The login request for a password.
stLoginReq MakeLoginReq(const std::string& password);

} // namespace pelorin
