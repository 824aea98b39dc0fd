/*
 * Decides from argv and the environment whether the program ends before Qt starts.
 * ParseCommandLine turns the arguments into a CommandLine. AnswerBeforeWindowSystem prints help or
 * version to standard output and returns 0, or prints one line to standard error and returns 1
 * when HasWindowSystem finds neither a display nor a chosen platform. Otherwise it returns -1 and
 * start-up goes on.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pelorin {
namespace {

bool EnvironmentSet(const char* name) {
    // An unset variable and an empty one both count as not set.
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    // argv[0] is skipped and repeated flags do nothing more. Only the first argument not
    // understood is kept, so "-x -y" leaves unknown as "-x".
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else if (arg == "--open-all")
            line.openAll = true;
        else if (line.unknown.empty())
            line.unknown = arg;
    }
    return line;
}

std::string HelpText() {
    return R"(Usage: pelorin [options]
Desktop viewer for network cameras reached through a peer-to-peer connection service.

Options:
  --open-all     open the live video of every camera as soon as it has logged in
                 (a camera still on its factory password waits for a new one)
  -h, --help     print this help and exit
  --version      print the version and exit
Qt's own options are understood as well, e.g. -platform offscreen or -style NAME.

Environment:
  PELORIN_P2P_INIT_0, PELORIN_P2P_INIT_1
                 P2P server strings of the two device families (default: the
                 server on 127.0.0.1:47100); 'p2pserver --print-init ADDR:PORT'
                 prints one
  PELORIN_LANG   zh or en: language of the texts (default: from the locale)
  PELORIN_TRACE  1: trace messages on standard error
  QT_QPA_PLATFORM
                 offscreen: run without a display (nothing is shown)

Files:
  $XDG_CONFIG_HOME/Pelorin/clientinfo    camera list and record settings
  $XDG_STATE_HOME/Pelorin/pelvolog.txt   log of the last run (emptied at start)
  $XDG_STATE_HOME/Pelorin/Pelorin.dmp    crash report
One copy runs at a time: a second one ends at once, silently.
)";
}

std::string VersionText() {
    // PELORIN_VERSION must be a string literal, since it is joined to the other literals at
    // compile time.
    return "pelorin " PELORIN_VERSION "\n";
}

bool HasWindowSystem(int argc, char** argv) {
    if (EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Only the option name is checked; whether a value follows it is not.
        if (arg == "-platform" || arg == "--platform" || arg == "-display" || arg == "--display") return true;
    }
    return false;
}

std::string NoWindowSystemText() {
    return "pelorin: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "to run without one, start it as QT_QPA_PLATFORM=offscreen pelorin\n";
}

int AnswerBeforeWindowSystem(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    // Help wins when both help and version are given. Both are answered before the display check,
    // so they work without a graphical session.
    if (line.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    if (!HasWindowSystem(argc, argv)) {
        std::fputs(NoWindowSystemText().c_str(), stderr);
        return 1;
    }
    // -1 is never one of this function's own exit codes, which are only 0 and 1.
    return -1;
}

} // namespace pelorin
