#include "app/lan_broadcast.h"

#include <mutex>

namespace pelorin {
namespace {
std::mutex g_lock;
std::string g_address = "127.0.0.255";
} // namespace

std::string BroadcastAddressFor(const char* lanAddress) {
    const std::string lan = lanAddress ? lanAddress : "";
    const std::size_t lastDot = lan.rfind('.');
    if (lastDot == std::string::npos) return "127.0.0.255";
    // The text is kept in a 20-byte field: at most 19 characters.
    return (lan.substr(0, lastDot + 1) + "255").substr(0, 19);
}

void SetLanBroadcastAddress(const std::string& address) {
    std::lock_guard lock(g_lock);
    g_address = address;
}

std::string LanBroadcastAddress() {
    std::lock_guard lock(g_lock);
    return g_address;
}

} // namespace pelorin
