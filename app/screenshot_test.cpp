// The viewer on a real X server (Xvfb) with four cameras playing: the
// picture on screen is taken with the screen grabber, saved for people to
// look at, and checked to show video in the four panes.
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "tests/support/sim_world.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace pelorin;

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void fourPanesPlaying() {
        // mkdtemp fills in the XXXXXX in place, so the buffer must be writable; the config and
        // state folders then point into it, and the test leaves the user's own files alone.
        char pattern[] = "/tmp/pelorin-shot-XXXXXX";
        const std::string root = mkdtemp(pattern);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
        test::SimWorld world;
        std::vector<std::string> args;
        const char* names[] = {"Front door", "Garden", "Garage", "Hall"};
        for (int i = 0; i < 4; ++i) {
            // The uids are SHOT-000000-SIM to SHOT-000003-SIM, the same ones the store adds below,
            // with the same password.
            args.insert(args.end(), {"--camera", "uid=SHOT-00000" + std::to_string(i) + "-SIM,password=pw,name=" + names[i]});
        }
        const pid_t cams = world.startCameras(args);
        QVERIFY(cams > 0);

        ClientInfo store;
        store.initConfig();
        for (int i = 0; i < 4; ++i) {
            DeviceIdentity id =
                MakeIdentity(("SHOT-00000" + std::to_string(i) + "-SIM").c_str(), names[i], "pw");
            store.addDev(id);
        }
        {
            // The window is scoped so that it is destroyed before the cameras stop and the
            // temporary folder is removed.
            CTessaryDlg window(store);
            QVERIFY(window.OnInitDialog());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Waits up to 15 seconds until all four devices report a loginResult of 0.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (int i = 0; i < 4; ++i)
                        if (store.device(i)->loginResult != 0) return false;
                    return true;
                }(),
                15000);
            // Opening must return 0 for each of the four devices.
            for (int i = 0; i < 4; ++i) QCOMPARE(window.livePage()->OpenAV(i, 2), 0);
            // Waits until every device has a non-negative player before anything is grabbed.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (int i = 0; i < 4; ++i)
                        if (store.device(i)->player < 0) return false;
                    return true;
                }(),
                15000);
            // Gives the panes time to draw decoded frames before the screen is grabbed.
            QTest::qWait(1500);
            // Window id 0 grabs the whole screen, not just the viewer window.
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const std::string out = std::string(SCREENSHOT_DIR) + "/live-four-panes.png";
            std::filesystem::create_directories(SCREENSHOT_DIR);
            QVERIFY(shot.save(QString::fromStdString(out)));
            // Panes 1-4 are the first row of the 16-pane grid: each shows
            // a picture, not the black of an empty pane.
            const int paneWidth = (shot.width() - 240) / 4;
            // The first 240 pixels across are left out; for example, a 1280-wide screen gives
            // panes (1280-240)/4 = 260 wide, sampled at x = 240 + pane*260 + 130 and y = 170.
            for (int pane = 0; pane < 4; ++pane) {
                const QColor c = shot.pixelColor(240 + pane * paneWidth + paneWidth / 2, 110 + 60);
                // A channel sum above 30 rejects black and near-black pixels.
                QVERIFY2(c.red() + c.green() + c.blue() > 30, qPrintable(QString("pane %1 is black").arg(pane + 1)));
            }
            // Runs the window's close sequence while the window still exists.
            window.OnClose();
        }
        // Stops the camera process and deletes the temporary config and state folders.
        world.stopCameras(cams);
        std::filesystem::remove_all(root);
    }
};

// QTEST_MAIN creates the application object that the widgets need, then runs the test slots.
QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
