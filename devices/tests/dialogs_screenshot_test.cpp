// The device and remote configuration dialogs in the running viewer on a
// real X server (Xvfb), opened the way a user opens them: button 1015, the
// tree's menu commands, and a command to a camera still on its factory
// password. Each dialog is saved as a screenshot for people to look at.
#include "app/strings.h"
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "devices/adddev.h"
#include "devices/mangdev.h"
#include "devices/tests/lan_responder.h"
#include "devices/tests/modal_driver.h"
#include "live/liveav.h"
#include "remoteconfig/password_form.h"
#include "remoteconfig/remtset.h"
#include "tests/support/sim_world.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <filesystem>

using namespace pelorin;
using test::ModalDriver;
using test::WaitFor;

namespace {

void shoot(const char* name) {
    QTest::qWait(200);
    std::filesystem::create_directories(SCREENSHOT_DIR);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QString(SCREENSHOT_DIR) + "/" + name + ".png");
}

int rowsOf(QWidget* dialog, int listId) {
    return dialog->findChild<QTableWidget*>(QString::number(listId))->rowCount();
}

} // namespace

class DialogScreenshots : public QObject {
    Q_OBJECT
  private slots:
    void everyDialog() {
        setUiLanguage(UiLanguage::English);
        char pattern[] = "/tmp/pelorin-dialogs-XXXXXX";
        const std::string root = mkdtemp(pattern);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
        const uint16_t lanPort = test::FreeUdpPort();
        qputenv("PELORIN_LAN_SEARCH_PORT", QByteArray::number(lanPort));
        test::SimWorld world;
        const pid_t cams = world.startCameras({"--camera", "uid=SHOT-DLG-0001,password=pw,name=Front door",
                                               "--camera", "uid=SHOT-DLG-0002,password=907,name=Garage",
                                               "--camera", "uid=SHOT-DLG-0005,password=pw5,name=Porch",
                                               "--lan", "loopback:" + std::to_string(lanPort)});
        QVERIFY(cams > 0);
        ClientInfo store;
        store.initConfig();
        for (auto [uid, name, password] : {std::tuple{"SHOT-DLG-0001", "Front door", "pw"},
                                           std::tuple{"SHOT-DLG-0002", "Garage", "907"}}) {
            DeviceIdentity id;
            CopyField(id.uid, uid);
            CopyField(id.name, name);
            CopyField(id.password, password);
            store.addDev(id);
        }
        {
            CTessaryDlg window(store);
            QVERIFY(window.OnInitDialog());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(store.device(0)->loginResult == 0 && store.device(1)->loginResult == 0,
                                     15000);

            // Button 1015: the device manager finds the third camera.
            ModalDriver driver;
            int found = 0;
            driver.on("200", [&](QWidget* w) {
                WaitFor([&] { return rowsOf(w, MangDev::IDC_FOUND_LIST) > 0; },
                        std::chrono::milliseconds(3000));
                found = rowsOf(w, MangDev::IDC_FOUND_LIST);
                w->findChild<QTableWidget*>(QString::number(MangDev::IDC_FOUND_LIST))->selectRow(0);
                shoot("mangdev");
                ModalDriver::press(w, MangDev::IDC_ADD);
            });
            driver.on("136", [](QWidget* w) {
                ModalDriver::type(w, AddDev::IDC_NAME, "Porch");
                ModalDriver::type(w, AddDev::IDC_PASSWORD, "pw5");
                shoot("adddev");
                ModalDriver::press(w, AddDev::IDOK_CONFIRM);
            });
            driver.on("200", [](QWidget* w) {
                shoot("mangdev-after-add");
                ModalDriver::press(w, MangDev::IDC_EXIT);
            });
            window.livePage()->findChild<QAbstractButton*>(QString::number(kIdAddDevice))->click();
            QVERIFY(driver.done());
            QCOMPARE(found, 1);
            QCOMPARE(store.devCount(), 3);

            // Remote configuration of the first camera, one screenshot a tab.
            ModalDriver remote;
            remote.on("205", [](QWidget* w) {
                auto* remt = static_cast<RemtSet*>(w);
                WaitFor([&] { return remt->page(0)->findChild<QComboBox*>("1043")->isEnabled(); });
                const char* names[] = {"remtset-record", "remtset-motion", "remtset-tfcard",
                                       "remtset-password"};
                for (int t = 0; t < 4; ++t) {
                    remt->tabs()->setCurrentIndex(t);
                    WaitFor([] { return false; }, std::chrono::milliseconds(150));
                    shoot(names[t]);
                }
                remt->reject();
            });
            window.livePage()->RunTreeCommand(0, kStrRemoteConfig);
            QVERIFY(remote.done());

            // The camera on its factory password: 6041, then the dialog.
            ModalDriver first;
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
            window.livePage()->OpenAV(1, 2);
            QVERIFY(first.done());
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(store.device(1)->password()),
                                      QString("garage-1"), 5000);
            window.livePage()->OpenAV(1, 2);
            QTRY_VERIFY_WITH_TIMEOUT(store.device(1)->player >= 0, 10000);
            QTest::qWait(1000);
            shoot("garage-live-after-password");
            window.OnClose();
        }
        world.stopCameras(cams);
        std::filesystem::remove_all(root);
    }
};

QTEST_MAIN(DialogScreenshots)
#include "dialogs_screenshot_test.moc"
