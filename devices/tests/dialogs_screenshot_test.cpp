// A new user's first minutes with the demo, on a real X server (Xvfb): the
// demo's own server, cameras and list (scripts/demo-env) and the running
// viewer. The fifth camera is found by the LAN search and added, the camera
// on its factory password gets a new one and goes live, and its motion
// sensitivity is changed. Every dialog is saved as a screenshot in
// build/screenshots for people to look at.
#include "app/strings.h"
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "devices/adddev.h"
#include "devices/mangdev.h"
#include "devices/tests/modal_driver.h"
#include "live/liveav.h"
#include "remoteconfig/password_form.h"
#include "remoteconfig/remtset.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

using namespace pelorin;
using test::ModalDriver;
using test::WaitFor;

namespace {

// Waits 200 ms so pending paints land first. It then grabs the whole primary screen (window 0),
// not just the dialog, and saves it as SCREENSHOT_DIR/<name>.png.
void shoot(const char* name) {
    QTest::qWait(200);
    std::filesystem::create_directories(SCREENSHOT_DIR);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QString(SCREENSHOT_DIR) + "/" + name + ".png");
}

// Each table's object name is its control ID written in decimal, and that is how it is found.
int rowsOf(QWidget* dialog, int listId) {
    return dialog->findChild<QTableWidget*>(QString::number(listId))->rowCount();
}

// Starts the demo's server and cameras into `dir`, takes the environment it
// prints, and returns the pids it started.
std::vector<pid_t> startDemo(const std::string& dir) {
    // BUILD_DIR and SOURCE_DIR are string literals that are joined at compile time. Each path is
    // wrapped in single quotes for the shell.
    const std::string command =
        "PELORIN_BUILD_DIR='" BUILD_DIR "' '" SOURCE_DIR "/scripts/demo-env' '" + dir + "'";
    FILE* out = popen(command.c_str(), "r");
    std::vector<pid_t> pids;
    if (!out) return pids;
    char line[512];
    // Each line is read into a 512-byte buffer and its trailing newline is dropped before parsing.
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::string name, value;
        // For "export A='xy'" (size 13, '=' at 8) the name is substr(7, 1) = "A". The value skips
        // "='" and drops the closing quote: substr(10, 13-8-3) = "xy".
        if (text.rfind("export ", 0) == 0) {
            const std::size_t eq = text.find('=');
            name = text.substr(7, eq - 7);
            value = text.substr(eq + 2, text.size() - eq - 3);
            setenv(name.c_str(), value.c_str(), 1);
        } else if (text.rfind("DEMO_PIDS='", 0) == 0) {
            std::istringstream list(text.substr(11, text.size() - 12));
            for (pid_t pid; list >> pid;)
                pids.push_back(pid);
        }
    }
    // pclose waits only for the script itself. The server and cameras it started keep running, and
    // their pids are returned.
    pclose(out);
    return pids;
}

// Ends the demo's processes however the test ends.
struct DemoProcesses {
    std::vector<pid_t> pids;
    ~DemoProcesses() {
        for (pid_t pid : pids)
            kill(pid, SIGTERM);
    }
};

// Payloads (hex) of the motion settings the demo cameras received.
std::vector<std::string> motionSettings(const std::string& dir) {
    std::vector<std::string> out;
    std::ifstream events(dir + "/camsim-events.jsonl");
    for (std::string line; std::getline(events, line);) {
        const std::size_t at = line.find("\"code\":804,");
        if (at == std::string::npos) continue;
        const std::size_t p = line.find("\"payload\":\"", at) + 11;
        out.push_back(line.substr(p, line.find('"', p) - p));
    }
    return out;
}

} // namespace

class DemoJourney : public QObject {
    Q_OBJECT
  private slots:
    void addFindPasswordLiveAndMotion() {
        setUiLanguage(UiLanguage::English);
        char pattern[] = "/tmp/pelorin-demo-XXXXXX";
        const std::string root = mkdtemp(pattern);
        // Both XDG directories point into the temporary root before initConfig, so the store reads
        // the list the demo script wrote there.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
        // This is built right after the script returns, so every later exit ends the demo
        // processes.
        const DemoProcesses demo{startDemo(root)};
        QVERIFY2(demo.pids.size() == 2, "scripts/demo-env did not start");
        QVERIFY(qEnvironmentVariableIsSet("PELORIN_LAN_SEARCH_PORT"));
        ClientInfo store;
        store.initConfig();
        // The demo list holds four devices. Index 2 is the garage camera, still on the password
        // "907".
        QCOMPARE(store.devCount(), 4);
        const int garage = 2;
        QCOMPARE(QString::fromStdString(store.device(garage)->password()), QString("907"));
        {
            CTessaryDlg window(store);
            QVERIFY(window.OnInitDialog());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The garage login has to succeed before any dialog is driven.
            QTRY_VERIFY_WITH_TIMEOUT(store.device(garage)->loginResult == 0, 15000);

            // Button 1015: the device manager finds the fifth camera.
            ModalDriver driver;
            QStringList found;
            driver.on("200", [&](QWidget* w) {
                WaitFor([&] { return rowsOf(w, MangDev::IDC_FOUND_LIST) > 0; },
                        std::chrono::milliseconds(3000));
                for (int r = 0; r < rowsOf(w, MangDev::IDC_FOUND_LIST); ++r)
                    found << w->findChild<QTableWidget*>(QString::number(MangDev::IDC_FOUND_LIST))
                                 ->item(r, 0)
                                 ->text();
                w->findChild<QTableWidget*>(QString::number(MangDev::IDC_FOUND_LIST))->selectRow(0);
                shoot("mangdev");
                ModalDriver::press(w, MangDev::IDC_ADD);
            });
            driver.on("136", [](QWidget* w) {
                ModalDriver::type(w, AddDev::IDC_NAME, "Porch");
                ModalDriver::type(w, AddDev::IDC_PASSWORD, "pelorin5");
                shoot("adddev");
                ModalDriver::press(w, AddDev::IDOK_CONFIRM);
            });
            // This second handler for "200" meets the manager again after the add dialog closes,
            // and Exit ends it.
            driver.on("200", [](QWidget* w) {
                shoot("mangdev-after-add");
                ModalDriver::press(w, MangDev::IDC_EXIT);
            });
            // This button opens the device manager, whose dialog meets the handlers above in
            // order.
            window.livePage()->findChild<QAbstractButton*>(QString::number(kIdAddDevice))->click();
            QVERIFY(driver.done());
            QCOMPARE(found, QStringList{"AIDEMO-0005-PELRN"});
            QCOMPARE(store.devCount(), 5);
            // The added camera is the fifth device (index 4), and it has to log in with the
            // password typed for it.
            QTRY_VERIFY_WITH_TIMEOUT(store.device(4)->loginResult == 0, 10000);

            // The camera on its factory password: 6041, then the dialog.
            ModalDriver first;
            // The first OpenAV shows a message box, which is answered with Ok, and then the
            // password form "226", where the old "907" becomes "garage-1".
            first.on("box", [](QWidget* w) {
                shoot("factory-password-message");
                static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
            });
            first.on("226", [](QWidget* w) {
                ModalDriver::type(w, PasswordForm::IDC_OLD, "907");
                ModalDriver::type(w, PasswordForm::IDC_NEW, "garage-1");
                shoot("rem_passwordset");
                ModalDriver::press(w, PasswordForm::IDC_SET);
            });
            window.livePage()->OpenAV(garage, 2);
            QVERIFY(first.done());
            // Exactly one box is expected, and its text must be string 6041.
            QCOMPARE(first.boxTexts(), QStringList{QString::fromUtf8(LoadString(6041))});
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(store.device(garage)->password()),
                                      QString("garage-1"), 5000);
            // The second OpenAV uses the new password. A player index of zero or more means the
            // video opened.
            window.livePage()->OpenAV(garage, 2);
            QTRY_VERIFY_WITH_TIMEOUT(store.device(garage)->player >= 0, 10000);
            // This waits one second so frames are showing before the screenshot.
            QTest::qWait(1000);
            shoot("garage-live-after-password");

            // Remote configuration of the garage camera: one screenshot a
            // tab, and the motion sensitivity set to High.
            ModalDriver remote;
            remote.on("205", [](QWidget* w) {
                auto* remt = static_cast<RemtSet*>(w);
                // The loop starts only once combo box "1046" on tab 1 is enabled.
                WaitFor([&] { return remt->page(1)->findChild<QComboBox*>("1046")->isEnabled(); });
                const char* names[] = {"remtset-record", "remtset-motion", "remtset-tfcard",
                                       "remtset-password"};
                for (int t = 0; t < 4; ++t) {
                    remt->tabs()->setCurrentIndex(t);
                    // The predicate is never true, so this simply waits the full 150 ms after each
                    // tab switch.
                    WaitFor([] { return false; }, std::chrono::milliseconds(150));
                    // On tab 1 the combo box is set to index 3 before the shot, and button 1047 on
                    // that page is pressed after it.
                    if (t == 1) remt->page(1)->findChild<QComboBox*>("1046")->setCurrentIndex(3);
                    shoot(names[t]);
                    if (t == 1) ModalDriver::press(remt->page(1), 1047);
                }
                remt->reject();
            });
            window.livePage()->RunTreeCommand(garage, kStrRemoteConfig);
            QVERIFY(remote.done());
            QTRY_VERIFY_WITH_TIMEOUT(!motionSettings(root).empty(), 5000);
            // The last motion setting logged must have exactly this hex payload.
            QCOMPARE(motionSettings(root).back(), std::string("000000004b000000"));
            // OnClose runs while the window is still in scope, before its destructor.
            window.OnClose();
        }
        std::filesystem::remove_all(root);
    }
};

// QTEST_MAIN creates the application and runs each private slot. The .moc include is needed
// because this .cpp declares a Q_OBJECT class.
QTEST_MAIN(DemoJourney)
#include "dialogs_screenshot_test.moc"
