// The LAN broadcast address the device search sends to, built once from the
// local address the P2P library reports.
#pragma once

#include <string>

namespace pelorin {

// "a.b.c.d" gives "a.b.c.255" whatever the mask. An address without a dot
// (no network) gives the loopback broadcast "127.0.0.255", so a search then
// stays on this machine instead of going nowhere.
std::string BroadcastAddressFor(const char* lanAddress);

void SetLanBroadcastAddress(const std::string& address);
std::string LanBroadcastAddress();

} // namespace pelorin
