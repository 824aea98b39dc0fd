// While the QApplication is being made: if Qt cannot reach the window system
// (a DISPLAY whose server is gone, an unknown QT_QPA_PLATFORM), the program
// says so in one line and exits with status 1, instead of Qt's plugin
// report and an abort.
#pragma once

#include <QtGlobal>

namespace pelorin {

class WindowSystemFailureReport {
  public:
    WindowSystemFailureReport();
    ~WindowSystemFailureReport();
    // Call once the QApplication exists: Qt's messages go their usual way again.
    void end();

  private:
    QtMessageHandler m_previous = nullptr;
    bool m_active = true;
};

} // namespace pelorin
