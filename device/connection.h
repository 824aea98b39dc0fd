// Opening and closing a device's session, and the server string its family
// uses.
#pragma once

#include "device/client_info.h"

namespace pelorin {

// Server string of a device family (0 "AI", 1 "MA"), null for any other.
const char* ServerStringForDevType(int devType);

// Connects the device at `index` if it has no session and sends the login.
// 0: nothing more to do now (connected and login sent, already logged in,
// or another attempt for this device is running); -1: the connect failed.
int ConnectDev(ClientInfo& store, int index);
// Closes the device's session if it has one. Returns 0.
int CloseDevSession(ClientInfo& store, int index);

} // namespace pelorin
