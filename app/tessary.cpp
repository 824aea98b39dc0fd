#include "app/tessary.h"

#include "app/command_line.h"
#include "app/diagnostics.h"
#include "app/instance_start.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "app/tessarydlg.h"
#include "app/window_system_failure.h"
#include "device/client_info.h"
#include "ui/dark_look.h"

#include <P2P_API.h>
#include <linkvane/linkvane.h>

#include <QApplication>

#include <cstdio>

namespace pelorin {
namespace {

// The program imports two functions of the center-server library at load
// time; it does not call them, but the dependency must stay.
[[gnu::used]] const void* const kLinkvaneImports[] = {reinterpret_cast<const void*>(&CliConnect_VX),
                                                      reinterpret_cast<const void*>(&CliSendData_VX)};

} // namespace

CTessaryApp::CTessaryApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

int CTessaryApp::InitInstance() {
    WindowSystemFailureReport windowSystemFailure;
    QApplication application(m_argc, m_argv);
    windowSystemFailure.end();
    QApplication::setApplicationName("pelorin");
    // Ties the window to the installed desktop entry and its icon.
    QApplication::setDesktopFileName("org.pelorin.Pelorin");
    // Qt has taken its own options out of the command line by now.
    const CommandLine commandLine = ParseCommandLine(m_argc, m_argv);
    if (!commandLine.unknown.empty()) {
        std::fprintf(stderr, "pelorin: unknown argument '%s'; 'pelorin --help' lists the options\n",
                     commandLine.unknown.c_str());
        return 2;
    }
    // The running copy is checked before the log is opened, so a second
    // copy never empties the first one's log.
    if (!StartInstance()) return 0;
    // Set once for everything the program shows, dialogs included.
    ApplyDarkLook(application);
    LoadQtTranslations(application);

    ClientInfo& store = TheClientInfo();
    store.initConfig();
    WriteLog("begin start app\n");
    {
        CTessaryDlg window(store);
        TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window,
                         &CTessaryDlg::OnClose);
        QObject::connect(&window, &CTessaryDlg::closed, &application, &QApplication::quit,
                         Qt::QueuedConnection);
        if (window.OnInitDialog()) {
            if (commandLine.openAll) window.openAllWhenLoggedIn();
            window.show();
            application.exec();
        } else {
            Trace("Warning: dialog creation failed, so application is terminating unexpectedly.\n");
        }
        if (!window.closing()) window.OnClose();
    }
    store.saveConfig();
    CloseLog();
    ExitInstance();
    return 0;
}

void CTessaryApp::ExitInstance() {
    P2P_DeInitialize();
}

} // namespace pelorin
