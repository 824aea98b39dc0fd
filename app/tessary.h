// The application object: brings the platform services up in order, loads
// the device list, runs the main window, and saves the list at the end.
#pragma once

#include "device/session_timing.h"

namespace pelorin {

class CTessaryApp {
public:
    CTessaryApp(int& argc, char** argv);
    // Runs the program; returns the process exit code. A second copy ends
    // at once, silently, without touching the device list.
    int InitInstance();
    void ExitInstance();

private:
    int& m_argc;
    char** m_argv;
};

} // namespace pelorin
