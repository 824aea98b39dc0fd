// The main window offscreen, with a real P2P server and cameras behind it.
#include "app/qt_translations.h"
#include "app/strings.h"
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "tests/support/sim_world.h"
#include "ui/dark_look.h"
#include "ui/gdipbutton.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <P2P_API.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// Counts this process's threads as the entries of /proc/self/task, skipping names that start with
// a dot; returns 0 if the directory cannot be opened.
int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Cuts three of the SessionTiming sleeps to tens of milliseconds; the sixteen-camera test keeps
// the defaults instead.
SessionTiming fastTiming() {
    SessionTiming t;
    t.passSleepMs = 50;
    t.firstPassSleepMs = 10;
    t.resetSleepMs = 100;
    return t;
}

} // namespace

class TessaryDlgTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::SimWorld> m_world;
    QString m_root;

    // The uid is passed as both of MakeIdentity's first two arguments.
    void addDevice(ClientInfo& store, const char* uid, const char* password) {
        DeviceIdentity id = MakeIdentity(uid, uid, password);
        store.addDev(id);
    }

private slots:
    // Config and state go through the XDG variables into a fresh temporary directory, so the tests
    // never touch the user's own list.
    void initTestCase() {
        char pattern[] = "/tmp/pelorin-main-XXXXXX";
        m_root = mkdtemp(pattern);
        qputenv("XDG_CONFIG_HOME", (m_root + "/config").toUtf8());
        qputenv("XDG_STATE_HOME", (m_root + "/state").toUtf8());
        m_world = std::make_unique<test::SimWorld>();
    }
    void cleanupTestCase() {
        // The simulated world is torn down before its directory is removed.
        m_world.reset();
        std::filesystem::remove_all(m_root.toStdString());
    }

    // The look set at start-up reaches message boxes and dialogs made
    // later, whoever makes them, and Qt's own button texts follow the
    // program's language.
    void boxesAndDialogsTakeTheDarkLookAndTheLanguage() {
        ApplyDarkLook(*qApp);
        QWidget owner;
        QMessageBox box(QMessageBox::Warning, "Warn", "Device is not connected",
                        QMessageBox::Ok | QMessageBox::Cancel, &owner);
        QDialog dialog(&owner);
        dialog.resize(200, 100);
        // For each window, pixel (2,2) must be dark (lightness under 80) and its window text
        // white.
        for (QWidget* window : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&dialog)}) {
            const QImage picture = window->grab().toImage();
            QVERIFY(!picture.isNull());
            const QColor corner = picture.pixelColor(2, 2);
            QVERIFY2(corner.lightness() < 80,
                     qPrintable(window->metaObject()->className() + QString(" is light: ") + corner.name()));
            QCOMPARE(window->palette().color(QPalette::WindowText), QColor(Qt::white));
        }

        // With Chinese selected, Qt's translations load and Ok and Cancel read in Chinese;
        // switching back to English makes LoadQtTranslations return false.
        setUiLanguage(UiLanguage::Chinese);
        QVERIFY(LoadQtTranslations(*qApp));
        QMessageBox chinese(QMessageBox::Warning, "Warn", "text", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(chinese.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
        QCOMPARE(chinese.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
        setUiLanguage(UiLanguage::English);
        QVERIFY(!LoadQtTranslations(*qApp));
    }

    // Only the close button ends the window: keys and the window manager's
    // close do nothing; the lock button is never visible; max toggles sizes.
    void windowControls() {
        ClientInfo store;
        store.initConfig();
        CTessaryDlg window(store, fastTiming());
        QVERIFY(window.OnInitDialog());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // None of these keys may close the window, and neither may close(), because closeEvent
        // refuses it until the close sequence has run.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&window, Qt::Key(key));
        window.close();
        QVERIFY(window.isVisible());
        // Widgets are found by their control ids used as object names: 1003 is lock, 1005 max,
        // 1006 close.
        QVERIFY(!window.findChild<QWidget*>("1003")->isVisible());
        QVERIFY(window.findChild<QWidget*>("1006")->isVisible());

        const QSize full = window.size();
        auto* max = window.findChild<CGdipButton*>("1005");
        // OnInitDialog made the window full screen, so the first click returns it to the 1284 x
        // 765 start size and the second restores the full size.
        QTest::mouseClick(max, Qt::LeftButton);
        QCOMPARE(window.size(), QSize(1284, 765));
        QTest::mouseClick(max, Qt::LeftButton);
        QCOMPARE(window.size(), full);

        QSignalSpy closed(&window, &CTessaryDlg::closed);
        // No nested loop is open, so the close sequence runs at once and closed has fired by the
        // time the click returns.
        QTest::mouseClick(window.findChild<CGdipButton*>("1006"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.isVisible());
    }

    // Closing with cameras live ends every thread and leaves the records
    // reset; the list can be saved afterwards.
    void closeWithCamerasLive() {
        const pid_t cams = m_world->startCameras(
            {"--camera", "uid=MAIN-000001-SIM,password=pw", "--camera", "uid=MAIN-000002-SIM,password=pw"});
        QVERIFY(cams > 0);
        // Counted before the window exists, so any threads left behind by the close can be
        // measured against it.
        const int threadsBefore = threadCount();
        ClientInfo store;
        store.initConfig();
        addDevice(store, "MAIN-000001-SIM", "pw");
        addDevice(store, "MAIN-000002-SIM", "pw");
        {
            CTessaryDlg window(store, fastTiming());
            QVERIFY(window.OnInitDialog());
            window.show();
            // Both devices must reach loginResult 0 before their video is opened.
            QTRY_VERIFY_WITH_TIMEOUT(store.device(0)->loginResult == 0 && store.device(1)->loginResult == 0, 8000);
            QCOMPARE(window.livePage()->OpenAV(0, 2), 0);
            QCOMPARE(window.livePage()->OpenAV(1, 2), 0);
            QTRY_VERIFY_WITH_TIMEOUT(store.device(0)->player >= 0 && store.device(1)->player >= 0, 8000);
            // OnClose returns only after the whole sequence, so every handle is already -1 and no
            // AV thread is joinable.
            window.OnClose();
            for (const DevicePtr& dev : store.devices()) {
                QCOMPARE(dev->session.load(), -1);
                QCOMPARE(dev->player.load(), -1);
                QVERIFY(!dev->avThread.joinable());
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore + 2, 5000); // the player's and P2P's own service threads may stay
        store.saveConfig();
        // The saved size, 3072 plus 256 for each of the two devices, shows that both records
        // survived the close.
        QCOMPARE(std::filesystem::file_size(store.filePath()), std::uintmax_t(3072 + 2 * 256));
        m_world->stopCameras(cams);
    }

    // Sixteen cameras at the program's own timing: twelve live, one just
    // gone offline (its supervisor sleeping before the reconnect), and four
    // whose server accepts the connection but never answers (connects in
    // progress). The whole close takes under a second.
    void closeWithSixteenCamerasIsQuick() {
        std::vector<std::string> args;
        for (int i = 1; i <= 12; ++i) {
            args.push_back("--camera");
            args.push_back("uid=QUIK-" + std::to_string(100000 + i) + "-SIM,password=pw");
        }
        const pid_t cams = m_world->startCameras(args);
        QVERIFY(cams > 0);
        // A server that takes the connection and never says a word.
        const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(silent, 64) == 0);
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        char silentServer[130] = {};
        QVERIFY(P2P_MakeServerString(1, "127.0.0.1", ntohs(address.sin_port), silentServer) > 0);
        // Points the P2P init variable at the silent server, which the four MAQK devices reach;
        // the real server string is put back after the window is gone.
        qputenv("PELORIN_P2P_INIT_1", silentServer);

        ClientInfo store;
        std::filesystem::remove(store.filePath()); // the list of the tests before
        store.initConfig();
        for (int i = 1; i <= 12; ++i)
            addDevice(store, ("QUIK-" + std::to_string(100000 + i) + "-SIM").c_str(), "pw");
        for (int i = 1; i <= 4; ++i)
            addDevice(store, ("MAQK-" + std::to_string(100000 + i) + "-SIM").c_str(), "pw");
        qint64 closeMs = -1;
        {
            // The default SessionTiming is used here, so the close is measured with the program's
            // real sleeps.
            CTessaryDlg window(store);
            QVERIFY(window.OnInitDialog());
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (int i = 0; i < 12; ++i)
                        if (store.device(i)->loginResult != 0) return false;
                    return true;
                }(),
                15000);
            for (int i = 0; i < 12; ++i)
                QCOMPARE(window.livePage()->OpenAV(i, 2), 0);
            QTRY_VERIFY_WITH_TIMEOUT(store.device(11)->player >= 0, 8000);
            // Takes the twelfth camera offline, so its supervisor closes the session and sleeps
            // before reconnecting.
            QVERIFY(m_world->control(cams, "QUIK-100012-SIM offline 1"));
            // A supervisor has closed the session and sleeps before it reconnects.
            QTRY_VERIFY_WITH_TIMEOUT(store.device(11)->reconnecting && store.device(11)->session < 0, 10000);
            // Only OnClose is timed, from the call until it returns.
            const auto start = std::chrono::steady_clock::now();
            window.OnClose();
            closeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            start)
                          .count();
        }
        qputenv("PELORIN_P2P_INIT_1", QByteArray::fromStdString(m_world->serverString(1)));
        ::close(silent);
        m_world->stopCameras(cams);
        qInfo("close with 16 cameras took %lld ms", closeMs);
        // runCloseSequence itself sleeps 200 ms, so joining the threads and closing sixteen
        // sessions must fit in the remaining 800 ms.
        QVERIFY2(closeMs >= 0 && closeMs < 1000, qPrintable(QString("the close took %1 ms").arg(closeMs)));
    }
};

QTEST_MAIN(TessaryDlgTest)
#include "tessarydlg_test.moc"
