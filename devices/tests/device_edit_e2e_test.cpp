// Editing a device through the tree's "Device property" against a camsim
// camera: the same ID keeps its place, takes the new name and password,
// and a login with the new password goes out at once.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "devices/adddev.h"
#include "devices/device_dialogs.h"
#include "devices/tests/camera_commands.h"
#include "devices/tests/modal_driver.h"
#include "live/liveav.h"
#include "tests/support/world_environment.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using namespace std::chrono_literals;
using test::ModalDriver;
using test::WaitFor;

namespace {

std::string hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text)
        out += {digits[c >> 4], digits[c & 15]};
    return out;
}

TEST(DeviceProperty, EditFixesTheNameAndPasswordAndLogsIn) {
    char pattern[] = "/tmp/pelorin-edit-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable char array and not
    // a string literal.
    const std::filesystem::path root = mkdtemp(pattern);
    // This is set before the store exists and before initConfig runs, so anything kept under
    // XDG_CONFIG_HOME goes into the temporary root that is removed at the end.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setUiLanguage(UiLanguage::English);
    const pid_t cams = test::World().startCameras({"--camera", "uid=EDIT-CAM-0001,password=right-pw"});
    ASSERT_GT(cams, 0);
    {
        ClientInfo store;
        store.initConfig();
        // The stored password differs from the camera's "right-pw" on purpose, so the first login
        // has to fail before the edit.
        DeviceIdentity id = MakeIdentity("EDIT-CAM-0001", "Shed", "wrong-pw");
        store.addDev(id);
        LiveAv page(store);
        LiveActions actions;
        actions.showDeviceProperty = [&store](QWidget* parent, int device) {
            ShowDeviceProperty(parent, store, device);
        };
        page.SetLiveActions(actions);
        page.FillTree();
        DeviceEngine engine(store, test::FastSessionTiming());
        engine.start();
        ASSERT_TRUE(WaitFor([&] { return store.device(0)->loginResult > 0; }, 10000ms))
            << "the wrong password logged in";

        ModalDriver driver;
        QStringList presets;
        // The dialog's three fields are recorded before typing, to check that it opens preset with
        // the device's current name, ID and password. Return in the password field then confirms
        // the edit.
        driver.on("136", [&](QWidget* w) {
            for (int edit : {AddDev::IDC_NAME, AddDev::IDC_UID, AddDev::IDC_PASSWORD})
                presets << w->findChild<QLineEdit*>(QString::number(edit))->text();
            ModalDriver::type(w, AddDev::IDC_NAME, "Garden shed");
            ModalDriver::type(w, AddDev::IDC_PASSWORD, "right-pw");
            QTest::keyClick(w->findChild<QLineEdit*>(QString::number(AddDev::IDC_PASSWORD)), Qt::Key_Return);
        });
        page.RunTreeCommand(0, kStrDeviceProperty);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(presets, (QStringList{"Shed", "EDIT-CAM-0001", "wrong-pw"}));
        // The count stays at 1 because an edit that keeps the same ID changes that device in place
        // and does not append a new one.
        ASSERT_EQ(store.devCount(), 1);
        EXPECT_EQ(store.device(0)->name(), "Garden shed");
        EXPECT_EQ(store.device(0)->password(), "right-pw");
        EXPECT_TRUE(WaitFor([&] { return store.device(0)->loginResult == 0; }, 5000ms));
        // The last code-16 command the camera logged has to carry the new password, which shows a
        // login went out after the edit.
        const std::vector<std::string> sent = test::CommandPayloads(test::World(), cams, 16);
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.back().find(hex("right-pw")), std::string::npos);
        // Stored devices are children of the tree's first top-level item, and the first column
        // holds the name.
        auto* tree = page.findChild<QTreeWidget*>();
        ASSERT_TRUE(tree && tree->topLevelItem(0) && tree->topLevelItem(0)->childCount() == 1);
        EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Garden shed");

        // Another ID typed in makes another device: the tree shows it at once.
        driver.on("136", [&](QWidget* w) {
            ModalDriver::type(w, AddDev::IDC_UID, "EDIT-CAM-0002");
            QTest::keyClick(w->findChild<QLineEdit*>(QString::number(AddDev::IDC_PASSWORD)), Qt::Key_Return);
        });
        page.RunTreeCommand(0, kStrDeviceProperty);
        EXPECT_TRUE(driver.done());
        // The new ID is appended as index 1 and gets its own tree row, which carries the preset
        // name.
        ASSERT_EQ(store.devCount(), 2);
        ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), "Garden shed");
        // The engine is stopped before each device's session is closed, while the store is still
        // alive.
        engine.stop();
        for (const DevicePtr& d : store.devices())
            closeSession(*d);
    }
    test::World().stopCameras(cams);
    std::filesystem::remove_all(root);
}

} // namespace
