// The main window offscreen, with a real P2P server and cameras behind it.
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "tests/support/sim_world.h"
#include "ui/gdipbutton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <dirent.h>
#include <filesystem>
#include <memory>

using namespace pelorin;

namespace {

int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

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

    void addDevice(ClientInfo& store, const char* uid, const char* password) {
        DeviceIdentity id;
        CopyField(id.uid, uid);
        CopyField(id.name, uid);
        CopyField(id.password, password);
        store.addDev(id);
    }

private slots:
    void initTestCase() {
        char pattern[] = "/tmp/pelorin-main-XXXXXX";
        m_root = mkdtemp(pattern);
        qputenv("XDG_CONFIG_HOME", (m_root + "/config").toUtf8());
        qputenv("XDG_STATE_HOME", (m_root + "/state").toUtf8());
        m_world = std::make_unique<test::SimWorld>();
    }
    void cleanupTestCase() {
        m_world.reset();
        std::filesystem::remove_all(m_root.toStdString());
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
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&window, Qt::Key(key));
        window.close();
        QVERIFY(window.isVisible());
        QVERIFY(!window.findChild<QWidget*>("1003")->isVisible());
        QVERIFY(window.findChild<QWidget*>("1006")->isVisible());

        const QSize full = window.size();
        auto* max = window.findChild<CGdipButton*>("1005");
        QTest::mouseClick(max, Qt::LeftButton);
        QCOMPARE(window.size(), QSize(1284, 765));
        QTest::mouseClick(max, Qt::LeftButton);
        QCOMPARE(window.size(), full);

        QSignalSpy closed(&window, &CTessaryDlg::closed);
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
        const int threadsBefore = threadCount();
        ClientInfo store;
        store.initConfig();
        addDevice(store, "MAIN-000001-SIM", "pw");
        addDevice(store, "MAIN-000002-SIM", "pw");
        {
            CTessaryDlg window(store, fastTiming());
            QVERIFY(window.OnInitDialog());
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(store.device(0)->loginResult == 0 && store.device(1)->loginResult == 0, 8000);
            QCOMPARE(window.livePage()->OpenAV(0, 2), 0);
            QCOMPARE(window.livePage()->OpenAV(1, 2), 0);
            QTRY_VERIFY_WITH_TIMEOUT(store.device(0)->player >= 0 && store.device(1)->player >= 0, 8000);
            window.OnClose();
            for (const DevicePtr& dev : store.devices()) {
                QCOMPARE(dev->session.load(), -1);
                QCOMPARE(dev->player.load(), -1);
                QVERIFY(!dev->avThread.joinable());
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore + 2, 5000); // the player's and P2P's own service threads may stay
        store.saveConfig();
        QCOMPARE(std::filesystem::file_size(store.filePath()), std::uintmax_t(3072 + 2 * 256));
        m_world->stopCameras(cams);
    }
};

QTEST_MAIN(TessaryDlgTest)
#include "tessarydlg_test.moc"
