// Command line and camera descriptions of camsim.
#pragma once

#include "camera.h"

#include <optional>
#include <string>
#include <vector>

namespace camsim {

struct Options {
    std::vector<CameraConfig> cameras;
    std::string server;     // empty: the library's default server string
    std::string eventsPath; // empty: no events log
    bool lanSearch = true;
    std::string lanAddress = "loopback"; // see LanSearchResponder
    int lanPort = 18523;
    std::string controlPath; // empty: no control socket
};

// A camera description: comma-separated key=value pairs (see usageText()).
// Keys not given keep the values already in `c`.
bool applyCameraSpec(const std::string& spec, CameraConfig& c, std::string& error);
// One fault setting by name, as the control socket and the options use them.
bool applyFault(Faults& f, const std::string& name, const std::string& value, std::string& error);

std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
std::string usageText();

} // namespace camsim
