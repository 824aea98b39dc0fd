// What reached a camsim camera: the payloads (hex) of the commands with one
// code, in the order the camera logged them.
#pragma once

#include "tests/support/sim_world.h"

#include <string>
#include <vector>

namespace pelorin::test {

inline std::vector<std::string> CommandPayloads(const SimWorld& world, pid_t cameras, int code) {
    std::vector<std::string> out;
    const std::string key = "\"event\":\"command\",\"channel\":0,\"code\":" + std::to_string(code) + ",";
    for (const std::string& line : world.events(cameras)) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t p = line.find("\"payload\":\"", at) + 11;
        out.push_back(line.substr(p, line.find('"', p) - p));
    }
    return out;
}

} // namespace pelorin::test
