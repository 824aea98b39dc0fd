// What a reply from a device does: updates its record, goes to the playback
// page, or shows a message.
#pragma once

#include "device/client_info.h"

#include <cstdint>

namespace pelorin {

constexpr int kStringDeviceBusy = 6071;

// `message` is the 24-byte header followed by `payloadLength` payload bytes
// (the header's length field, already checked against the buffer). Fields
// a reply is too short to hold are not read.
void DoCmdData(ClientInfo& store, int index, const uint8_t* message, uint32_t payloadLength);

// A playback block: 16-byte header and `avlen` payload bytes, handed to the
// playback page.
void DoRecData(ClientInfo& store, int index, const uint8_t* block, uint32_t avlen);

} // namespace pelorin
