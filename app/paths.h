// Where the program keeps its files, following the XDG base directories.
#pragma once

#include <string>

namespace pelorin {

// $XDG_CONFIG_HOME/Pelorin, default ~/.config/Pelorin: the device list.
std::string configDir();
// $XDG_STATE_HOME/Pelorin, default ~/.local/state/Pelorin: log and crash report.
std::string stateDir();
// $XDG_RUNTIME_DIR, falling back to the state folder: the single-instance lock.
std::string runtimeDir();

} // namespace pelorin
