// Server strings: the addresses of the p2pserver(s) of a device family as
// capital letters A-P (one letter per 4 bits). Layout in docs/p2p-protocol.md.
#pragma once

#include "wire.h"

#include <optional>
#include <string>
#include <vector>

namespace p2p {

constexpr size_t kMaxServers = 4;

// Letter count for a family (0: 128, 1: 106); 0 for an unknown family.
size_t serverStringLength(int family);

std::string makeServerString(int family, const std::vector<Addr4>& servers);

struct ServerList {
    int family = 0;
    std::vector<Addr4> servers;
};
// Empty when the text is not a well-formed server string of either family.
std::optional<ServerList> parseServerString(const char* text);

} // namespace p2p
