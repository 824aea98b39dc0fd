// The two threads that read what devices send outside the live stream:
// command replies on channel 0 and remote playback blocks on channel 3.
// Each serves every device in turn and runs until store.running is cleared.
#pragma once

#include "device/client_info.h"
#include "device/session_timing.h"

#include <cstddef>
#include <cstdint>

namespace pelorin {

constexpr std::size_t kRecvBufferSize = 1024 * 1024;

void ThreadRecvIOCtrl(ClientInfo& store, const SessionTiming& timing);
void ThreadRecvRecData(ClientInfo& store, const SessionTiming& timing);

// One visit of a device by each thread; `buffer` holds kRecvBufferSize bytes.
// Returns true when a message was read and dispatched.
bool ReceiveCommand(ClientInfo& store, const SessionTiming& timing, int index, uint8_t* buffer);
bool ReceiveReplayBlock(ClientInfo& store, const SessionTiming& timing, int index, uint8_t* buffer);

} // namespace pelorin
