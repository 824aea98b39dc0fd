// A camera still on its factory password, end to end: a command shows 6041
// and opens the first-password dialog, the new password is set, the camera
// takes it, the list on disk keeps it across a restart of the viewer, and
// the camera then streams live.
#include "app/gui_prompts.h"
#include "app/strings.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/io_ctrl.h"
#include "devices/tests/modal_driver.h"
#include "live/liveav.h"
#include "remoteconfig/password_form.h"
#include "remoteconfig/rem_passwordset.h"
#include "tests/support/world_environment.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace pelorin;
using namespace std::chrono_literals;
using test::ModalDriver;
using test::WaitFor;

namespace {

QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

// What the main window holds: the store, the engine, the live page and the
// prompts with the first-password dialog installed.
struct Viewer {
    explicit Viewer(const char* uid = nullptr, const char* password = nullptr) {
        store.initConfig();
        if (uid) {
            DeviceIdentity id = MakeIdentity(uid, "Garage", password);
            store.addDev(id);
        }
        window.resize(1280, 900);
        prompts = new GuiPrompts(&window);
        prompts->setPasswordDialogOpener(
            [this](int device) { ShowFirstPasswordDialog(&window, store, device); });
        page = new LiveAv(store, &window);
        page->resize(1280, 900);
        window.show();
        page->OnCommand(kIdFourWindows);
        engine = std::make_unique<DeviceEngine>(store, test::FastSessionTiming());
        engine->start();
    }
    ~Viewer() {
        page->CloseAllPlayers();
        engine.reset();
        for (const DevicePtr& d : store.devices())
            closeSession(*d);
        store.saveConfig();
    }
    DeviceRecord& dev() { return *store.device(0); }

    ClientInfo store;
    QWidget window;
    GuiPrompts* prompts = nullptr;
    LiveAv* page = nullptr;
    std::unique_ptr<DeviceEngine> engine;
};

TEST(FirstPassword, FactoryPasswordJourneyEndToEnd) {
    char pattern[] = "/tmp/pelorin-first-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setUiLanguage(UiLanguage::English);
    const char* uid = "FIRST-907-CAM1";
    const pid_t cams = test::World().startCameras({"--camera", std::string("uid=") + uid + ",password=907"});
    ASSERT_GT(cams, 0);
    {
        Viewer viewer(uid, kFactoryPassword);
        ASSERT_TRUE(WaitFor([&] { return viewer.dev().loginResult == 0; }, 10000ms));

        ModalDriver driver;
        driver.box();
        driver.on("226", [](QWidget* w) {
            ModalDriver::type(w, PasswordForm::IDC_OLD, "907");
            ModalDriver::type(w, PasswordForm::IDC_NEW, "fresh-1");
            ModalDriver::press(w, PasswordForm::IDC_SET);
        });
        viewer.page->OpenAV(0, kQualitySD);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(driver.boxTexts(), QStringList{text(6041)});
        EXPECT_FALSE(viewer.dev().liveOn);
        ASSERT_TRUE(WaitFor([&] { return viewer.dev().password() == "fresh-1"; }, 5000ms));
        // Already on disk: a crash now would not lock the camera out.
        EXPECT_TRUE(WaitFor(
            [] {
                ClientInfo onDisk;
                onDisk.initConfig();
                return onDisk.devCount() == 1 && onDisk.device(0)->password() == "fresh-1";
            },
            2000ms));
    }
    {
        // The viewer again, from its saved list: the camera takes the new
        // password at login and streams.
        Viewer viewer;
        ASSERT_EQ(viewer.store.devCount(), 1);
        EXPECT_EQ(viewer.dev().password(), "fresh-1");
        ASSERT_TRUE(WaitFor([&] { return viewer.dev().loginResult == 0; }, 10000ms));
        ModalDriver driver;
        EXPECT_EQ(viewer.page->OpenAV(0, kQualitySD), 0);
        EXPECT_TRUE(WaitFor([&] { return viewer.dev().liveOn && viewer.dev().frameCount > 0; }, 8000ms));
        EXPECT_TRUE(driver.boxTexts().isEmpty());
    }
    test::World().stopCameras(cams);
    std::filesystem::remove_all(root);
}

TEST(FirstPassword, CancelSendsNothingAndTheCameraStaysGuarded) {
    char pattern[] = "/tmp/pelorin-first-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const char* uid = "FIRST-907-CAM2";
    const pid_t cams = test::World().startCameras({"--camera", std::string("uid=") + uid + ",password=907"});
    ASSERT_GT(cams, 0);
    {
        Viewer viewer(uid, kFactoryPassword);
        ASSERT_TRUE(WaitFor([&] { return viewer.dev().loginResult == 0; }, 10000ms));
        ModalDriver driver;
        driver.box().on("226", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        viewer.page->OpenAV(0, kQualitySD);
        EXPECT_TRUE(driver.done());
        WaitFor([] { return false; }, 300ms);
        EXPECT_EQ(viewer.dev().password(), kFactoryPassword);
        EXPECT_EQ(viewer.dev().newPassword(), "");
    }
    test::World().stopCameras(cams);
    std::filesystem::remove_all(root);
}

} // namespace
