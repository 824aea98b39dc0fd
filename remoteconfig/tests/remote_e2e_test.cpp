// The remote configuration pages and the first-password dialog against
// camsim cameras through the P2P library and the engine's threads. What
// reached the camera is read back from its events log.
#include "app/gui_prompts.h"
#include "app/strings.h"
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/device_engine.h"
#include "device/io_ctrl.h"
#include "device/user_prompts.h"
#include "devices/dialog_boxes.h"
#include "devices/tests/camera_commands.h"
#include "devices/tests/modal_driver.h"
#include "remoteconfig/password_form.h"
#include "remoteconfig/rem_passwordset.h"
#include "remoteconfig/rem_tfcard.h"
#include "remoteconfig/remtset.h"
#include "tests/support/config_root.h"
#include "tests/support/world_environment.h"

#include <QComboBox>
#include <QLabel>
#include <QTabBar>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace pelorin;
using namespace std::chrono_literals;
using test::ModalDriver;
using test::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

// Each test gets a fresh config root. TearDown stops the engine before closing sessions and
// stopping the simulated cameras, then removes the root.
class RemoteConfig : public ::testing::Test {
  protected:
    void SetUp() override { m_root = test::FreshConfigRoot("remote"); }
    void TearDown() override {
        m_engine.reset();
        for (const DevicePtr& d : m_store.devices())
            closeSession(*d);
        // m_cams is -1 until start runs, and a failed start leaves a value that is not positive,
        // so nothing is stopped in either case.
        if (m_cams > 0) test::World().stopCameras(m_cams);
        std::filesystem::remove_all(m_root);
    }
    // One camera in the list and running; the engine logs it in.
    void start(const std::string& uid, const std::string& password, const std::string& extra = "") {
        m_uid = uid;
        // The extra text is appended to the camera options as it stands, so it must begin with a
        // comma.
        m_cams = test::World().startCameras({"--camera", "uid=" + uid + ",password=" + password + extra});
        ASSERT_GT(m_cams, 0);
        DeviceIdentity id = MakeIdentity(uid.c_str(), "Garage", password.c_str());
        m_store.addDev(id);
        m_engine = std::make_unique<DeviceEngine>(m_store, test::FastSessionTiming());
        m_engine->start();
        ASSERT_TRUE(WaitFor([&] { return dev().loginResult == 0; }, 10000ms));
    }
    DeviceRecord& dev() { return *m_store.device(0); }
    std::vector<std::string> commands(int code) { return test::CommandPayloads(test::World(), m_cams, code); }
    RemtSet* dialog() {
        auto* d = new RemtSet(m_store);
        d->m_devIndex = 0;
        return d;
    }
    // Controls are looked up by object name, written as the decimal id.
    template <typename T> static T* child(QWidget* page, int id) {
        return page->findChild<T*>(QString::number(id));
    }

    std::filesystem::path m_root;
    ClientInfo m_store;
    std::unique_ptr<DeviceEngine> m_engine;
    std::string m_uid;
    pid_t m_cams = -1;
};

TEST_F(RemoteConfig, SetSendsTheChosenValues) {
    // The camera starts with record mode 1 and motion 50, which the pages should show as entries 1
    // and 2 once fetched.
    start("REMOTE-SET-01", "pw", ",record_mode=1,motion=50");
    auto* d = dialog();
    ModalDriver driver;
    int firstTab = -1;
    std::pair<int, int> shownAtOpen{-1, -1};
    QStringList tabs;
    // The handler runs while the modal dialog named 205 is open and does all the clicking inside
    // it.
    driver.on("205", [&](QWidget* w) {
        auto* remt = static_cast<RemtSet*>(w);
        firstTab = remt->currentTab();
        for (int i = 0; i < remt->tabs()->count(); ++i)
            tabs << remt->tabs()->tabText(i);
        QWidget* record = remt->page(0);
        // The pages first fetch the values the camera never reported.
        EXPECT_TRUE(WaitFor([&] {
            return child<QComboBox>(record, 1043)->isEnabled() &&
                   child<QComboBox>(remt->page(1), 1046)->isEnabled();
        }));
        shownAtOpen = {child<QComboBox>(record, 1043)->currentIndex(),
                       child<QComboBox>(remt->page(1), 1046)->currentIndex()};
        child<QComboBox>(record, 1043)->setCurrentIndex(1);
        ModalDriver::press(record, 1045);
        remt->tabs()->setCurrentIndex(1);
        QWidget* motion = remt->page(1);
        EXPECT_FALSE(record->isVisible());
        EXPECT_TRUE(motion->isVisible());
        // Entries 3 down to 0 send 75, 50, 25 and 0, the four motion payloads expected below in
        // that order.
        for (int entry : {3, 2, 1, 0}) {
            child<QComboBox>(motion, 1046)->setCurrentIndex(entry);
            ModalDriver::press(motion, 1047);
            if (entry == 3) {
                EXPECT_EQ(dev().motionSensitivity, 75);
            }
        }
        remt->reject();
    });
    RunModal(d);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(firstTab, 0);
    // record_mode=1 gives entry 1, and motion=50 gives 50 / 25 = entry 2.
    EXPECT_EQ(shownAtOpen, std::make_pair(1, 2));
    EXPECT_EQ(tabs, (QStringList{text(6042), text(6043), text(6044), text(6045)}));
    // Commands reach the camera asynchronously, so the count is awaited before the payloads are
    // compared.
    ASSERT_TRUE(WaitFor([&] { return commands(0x324).size() == 4; }));
    EXPECT_EQ(commands(0x310), std::vector<std::string>{"000000000100000000000000"});
    EXPECT_EQ(commands(0x324), (std::vector<std::string>{"000000004b000000", "0000000032000000",
                                                         "0000000019000000", "0000000000000000"}));
}

TEST_F(RemoteConfig, RefreshWaitsForTheCamerasOwnValueWhileTheWindowRuns) {
    // The reply comes 1.5 s after the query: long after the supervisor has
    // reset the field to 0.
    start("REMOTE-REF-01", "pw", ",motion=75,delay=806:1500");
    // What the camera reported before, as the page shows it at first: "Low".
    dev().motionSensitivity = 25;
    // A nonzero reply count keeps the page from starting its own quiet fetch at open, so only the
    // pressed button queries the camera.
    dev().motionReplies = 1;
    auto* d = dialog();
    ModalDriver driver;
    int shownAtOpen = -1, shownAfter = -1, eventsWhileWaiting = 0;
    bool busyWhileWaiting = false;
    Clock::duration took{};
    driver.on("205", [&](QWidget* w) {
        auto* remt = static_cast<RemtSet*>(w);
        remt->tabs()->setCurrentIndex(1);
        QWidget* motion = remt->page(1);
        auto* combo = child<QComboBox>(motion, 1046);
        shownAtOpen = combo->currentIndex();
        const auto begin = Clock::now();
        // Pressing 1048 starts the wait; the combo must already be disabled right after, before
        // any reply.
        ModalDriver::press(motion, 1048);
        busyWhileWaiting = !combo->isEnabled();
        WaitFor(
            [&] {
                // Counting calls of the predicate shows that the event loop kept running during
                // the 1.5 s wait.
                ++eventsWhileWaiting;
                return combo->isEnabled();
            },
            5000ms);
        took = Clock::now() - begin;
        shownAfter = combo->currentIndex();
        remt->reject();
    });
    RunModal(d);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(shownAtOpen, 1);
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_GT(eventsWhileWaiting, 20) << "the window did not run while waiting";
    // 75 / 25 = entry 3, the camera's own value, not the 0 the supervisor wrote in between.
    EXPECT_EQ(shownAfter, 3) << "the page showed the supervisor's reset instead of the camera's value";
    EXPECT_EQ(dev().motionSensitivity, 75);
    // 1400 ms leaves room below the 1500 ms reply delay for timer slack.
    EXPECT_GE(took, 1400ms);
    EXPECT_TRUE(driver.boxTexts().isEmpty());
}

TEST_F(RemoteConfig, ASilentCameraGivesRefreshFailureWithTheOldValue) {
    start("REMOTE-SIL-01", "pw", ",record_mode=1,withhold=786");
    dev().recordMode = 1;
    // Mode 1 with one reply is the old value that the failed refresh must give back.
    dev().recordModeReplies = 1;
    auto* d = dialog();
    ModalDriver driver;
    Clock::time_point pressed;
    Clock::duration untilBox{};
    int shownAfter = -1;
    // The handlers run in order: press in the dialog, acknowledge the failure box, then read the
    // combo back in the dialog.
    driver.on("205", [&](QWidget* w) {
        pressed = Clock::now();
        ModalDriver::press(static_cast<RemtSet*>(w)->page(0), 1048);
    });
    driver.on("box", [&](QWidget* w) {
        untilBox = Clock::now() - pressed;
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    driver.on("205", [&](QWidget* w) {
        shownAfter = child<QComboBox>(static_cast<RemtSet*>(w)->page(0), 1043)->currentIndex();
        static_cast<QDialog*>(w)->reject();
    });
    RunModal(d);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(driver.boxTexts(), QStringList{text(6047)});
    // 31 polls of 100 ms put the box about 3.1 s after the press.
    EXPECT_GE(untilBox, 3000ms);
    EXPECT_LE(untilBox, 4500ms); // slack for a busy machine
    EXPECT_EQ(shownAfter, 1);
    EXPECT_EQ(dev().recordMode, 1);
}

TEST_F(RemoteConfig, TheDialogClosesAtOnceMidRefresh) {
    start("REMOTE-CLS-01", "pw", ",card=1,withhold=816");
    dev().tfCardState = 1;
    dev().tfCardReplies = 1;
    auto* d = dialog();
    ModalDriver driver;
    Clock::duration closing{};
    driver.on("205", [&](QWidget* w) {
        auto* remt = static_cast<RemtSet*>(w);
        remt->tabs()->setCurrentIndex(2);
        ModalDriver::press(remt->page(2), 1048);
        // 300 ms is well inside the 3.1 s wait, so the refresh is still running when the dialog is
        // rejected.
        WaitFor([] { return false; }, 300ms);
        const auto begin = Clock::now();
        remt->reject();
        closing = Clock::now() - begin;
    });
    RunModal(d);
    // Rejecting must return at once rather than wait out the poll timer.
    EXPECT_LT(closing, 100ms);
    // The test set state 1 with one reply, so the field, marked -1 during the wait, must be back
    // at 1.
    EXPECT_EQ(dev().tfCardState, 1) << "the old value was not given back";
    EXPECT_TRUE(driver.boxTexts().isEmpty());
}

TEST_F(RemoteConfig, FormatAsksFirst) {
    start("REMOTE-FMT-01", "pw", ",card=1");
    auto* d = dialog();
    ModalDriver driver;
    QString status;
    std::size_t afterCancel = 99;
    driver.on("205", [&](QWidget* w) {
        auto* remt = static_cast<RemtSet*>(w);
        remt->tabs()->setCurrentIndex(2);
        // Format is enabled only after the page's quiet fetch of the card state, started at open
        // because no reply was stored, has finished.
        EXPECT_TRUE(
            WaitFor([&] { return child<QPushButton>(remt->page(2), rem_tfcard::IDC_FORMAT)->isEnabled(); }));
        status = static_cast<rem_tfcard*>(remt->page(2))->statusText();
        ModalDriver::press(remt->page(2), rem_tfcard::IDC_FORMAT);
    });
    // The first confirmation is cancelled, so no format command may be sent.
    driver.box(QMessageBox::Cancel);
    driver.on("205", [&](QWidget* w) {
        WaitFor([] { return false; }, 300ms);
        // The count is read 300 ms later, so a command sent by the cancelled confirmation would
        // have had time to arrive.
        afterCancel = commands(0x380).size();
        ModalDriver::press(static_cast<RemtSet*>(w)->page(2), rem_tfcard::IDC_FORMAT);
    });
    driver.box(QMessageBox::Ok);
    driver.on("205", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    RunModal(d);
    EXPECT_TRUE(driver.done());
    // Card state 1 is nonzero, so the status is the status prefix followed by the card text.
    EXPECT_EQ(status, text(6055) + text(6057));
    EXPECT_EQ(driver.boxTexts(), (QStringList{text(6059), text(6059)}));
    EXPECT_EQ(driver.boxCaptions().value(0), "warn");
    EXPECT_EQ(afterCancel, 0u);
    ASSERT_TRUE(WaitFor([&] { return commands(0x380).size() == 1; }));
    EXPECT_EQ(commands(0x380)[0], "0000000000000000");
}

TEST_F(RemoteConfig, PasswordPageChecksThenSendsAndEmptiesItsEdits) {
    start("REMOTE-PWD-01", "Secret1");
    auto* d = dialog();
    ModalDriver driver;
    QString oldAfter = "x", newAfter = "x";
    // attempt returns a handler that types both passwords on tab 3 and presses Set; each refused
    // attempt is followed by the message box it raises.
    auto attempt = [](const QString& oldPassword, const QString& newPassword) {
        return [=](QWidget* w) {
            auto* remt = static_cast<RemtSet*>(w);
            remt->tabs()->setCurrentIndex(3);
            ModalDriver::type(remt->page(3), PasswordForm::IDC_OLD, oldPassword);
            ModalDriver::type(remt->page(3), PasswordForm::IDC_NEW, newPassword);
            ModalDriver::press(remt->page(3), PasswordForm::IDC_SET);
        };
    };
    // The device password is Secret1, so the lowercase old password is refused with 6054. Then a
    // new one refused with 6062, an empty new one and a 16-character one fail in turn.
    driver.on("205", attempt("secret1", "Secret2")).box();
    driver.on("205", attempt("Secret1", "907")).box();
    driver.on("205", attempt("Secret1", "")).box();
    driver.on("205", attempt("Secret1", QString(16, 'p'))).box();
    driver.on("205", [&](QWidget* w) {
        // The valid attempt clears both edits through the form's sent signal, read here before the
        // dialog closes.
        attempt("Secret1", "Secret2")(w);
        QWidget* page = static_cast<RemtSet*>(w)->page(3);
        oldAfter = child<QLineEdit>(page, PasswordForm::IDC_OLD)->text();
        newAfter = child<QLineEdit>(page, PasswordForm::IDC_NEW)->text();
        static_cast<QDialog*>(w)->reject();
    });
    RunModal(d);
    ASSERT_EQ(driver.boxTexts().size(), 4);
    EXPECT_EQ(driver.boxTexts().mid(0, 3), (QStringList{text(6054), text(6062), text(6052)}));
    // The length message is only checked for the number 15, the longest password the list keeps.
    EXPECT_TRUE(driver.boxTexts()[3].contains("15")) << driver.boxTexts()[3].toStdString();
    ASSERT_TRUE(WaitFor([&] { return dev().password() == "Secret2"; }));
    // Only the one valid attempt reached the camera; the four refused ones sent nothing.
    EXPECT_EQ(commands(0x332).size(), 1u);
    EXPECT_EQ(oldAfter, "");
    EXPECT_EQ(newAfter, "");
}

} // namespace
