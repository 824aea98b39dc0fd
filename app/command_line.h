// The program's own command line: --help and --version answer in the
// terminal before any window system is touched, a missing graphical session
// is reported in one line, and options the program does not know are refused.
#pragma once

#include <string>

namespace pelorin {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool openAll = false;
    std::string unknown; // the first argument not understood; empty when there is none
};

// Reads the arguments left after Qt has taken its own (-platform, -style, ...).
CommandLine ParseCommandLine(int argc, char** argv);

std::string HelpText();
std::string VersionText();

// True when Qt has a window system to talk to: a platform chosen by
// QT_QPA_PLATFORM or -platform, an X11 display named by -display, or an X11
// or Wayland display in the environment.
bool HasWindowSystem(int argc, char** argv);
// The one line printed when there is none.
std::string NoWindowSystemText();

// Handles what must happen before the QApplication exists. Returns the exit
// code when the program is to end here (help, version, no display), else -1.
int AnswerBeforeWindowSystem(int argc, char** argv);

} // namespace pelorin
