/*
 * Builds the program's folders from the XDG environment variables, falling back to defaults under
 * the home folder; the config and state folders get a Pelorin subfolder.
 */
#include "app/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pelorin {
namespace {

std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // Only an absolute path counts, so an unset, empty or relative variable gives "" and the
    // caller falls back.
    return value && *value == '/' ? std::string(value) : std::string();
}

std::string homeDir() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) return home;
    // Without a usable HOME, the password database entry of the current user is used, and /tmp is
    // the last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string xdgDir(const char* variable, const char* fallbackUnderHome) {
    std::string base = envOrEmpty(variable);
    if (base.empty()) base = homeDir() + fallbackUnderHome;
    return base + "/Pelorin";
}

} // namespace

std::string configDir() { return xdgDir("XDG_CONFIG_HOME", "/.config"); }
std::string stateDir() { return xdgDir("XDG_STATE_HOME", "/.local/state"); }

std::string runtimeDir() {
    std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
    // The runtime folder is used as it is, without a Pelorin subfolder; for example,
    // XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000.
    return runtime.empty() ? stateDir() : runtime;
}

} // namespace pelorin
