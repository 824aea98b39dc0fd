// Keeps every device of the list connected: connects at start, reconnects a
// device whose command channel failed, retries unreachable devices, re-opens
// live video after a reconnect, and sends the settings queries.
#pragma once

#include "device/client_info.h"
#include "device/session_timing.h"

namespace pelorin {

// Runs until store.running is cleared. The program runs it on two threads.
void ReconnectSupervisor(ClientInfo& store, const SessionTiming& timing);

// One visit of device j within a pass (steps reconnect, retry, queries).
// Returns false when running was cleared during the visit.
bool SuperviseDevice(ClientInfo& store, const SessionTiming& timing, int j);

} // namespace pelorin
