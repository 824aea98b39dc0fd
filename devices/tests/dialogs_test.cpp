// The device management and add-device dialogs offscreen, driven as a user
// would: typing, pressing buttons, answering the boxes.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/user_prompts.h"
#include "devices/adddev.h"
#include "devices/dialog_boxes.h"
#include "devices/mangdev.h"
#include "devices/tests/lan_responder.h"
#include "devices/tests/modal_driver.h"
#include "tests/support/config_root.h"

#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelorin;
using test::ModalDriver;

namespace {

// Loads a string resource as UTF-8, so it can be compared with the texts the driver collects from
// boxes.
QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

class DeviceDialogs : public ::testing::Test {
  protected:
    // Each test gets a fresh config root before initConfig, and TearDown removes it. Two devices
    // are stored: index 0 has ID AIDEMO-0001 and index 1 has AIDEMO-0002.
    void SetUp() override {
        m_root = test::FreshConfigRoot("devices");
        m_store.initConfig();
        add("Front door", "AIDEMO-0001", "pw1");
        add("Garden", "AIDEMO-0002", "pw2");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void add(const char* name, const char* uid, const char* password) {
        m_store.addDev(MakeIdentity(uid, name, password));
    }
    static QStringList rows(QWidget* dialog, int listId, int column) {
        auto* list = dialog->findChild<QTableWidget*>(QString::number(listId));
        QStringList out;
        for (int r = 0; r < list->rowCount(); ++r)
            out << list->item(r, column)->text();
        return out;
    }
    // The device management dialog with the search sent to a port of its own.
    MangDev* manager(uint16_t port) { return new MangDev(m_store, "127.0.0.255", port); }

    std::string m_root;
    ClientInfo m_store;
};

TEST_F(DeviceDialogs, AddDevChecksNameAndPasswordAndCutsToTheFields) {
    struct Case {
        const char* name;
        QString deviceName, uid, password;
        // A positive message is a string ID. Zero means the device must be stored, cut to 31
        // characters for the name and ID and 15 for the password. -1 means PasswordTooLongText
        // must be shown.
        int message; // 0: stored, -1: too long
    } const cases[] = {
        {"empty name", "", "NEW-1", "pw", 6053},
        {"empty password", "Porch", "NEW-1", "", 6052},
        {"both empty: the name is asked first", "", "NEW-1", "", 6053},
        {"empty ID is accepted", "Porch", "", "pw", 0},
        {"long texts", QString(40, 'n'), QString(40, 'u'), QString(15, 'p'), 0},
        {"password longer than the list keeps", "Porch", "NEW-2", QString(16, 'p'), -1},
    };
    for (const Case& c : cases) {
        const int before = m_store.devCount();
        auto* dialog = new AddDev(m_store);
        ModalDriver driver;
        driver.on("136", [&](QWidget* w) {
            ModalDriver::type(w, AddDev::IDC_NAME, c.deviceName);
            ModalDriver::type(w, AddDev::IDC_UID, c.uid);
            ModalDriver::type(w, AddDev::IDC_PASSWORD, c.password);
            ModalDriver::press(w, AddDev::IDOK_CONFIRM);
        });
        // After the message box is answered, the add dialog is still open. This handler cancels
        // it, which is why Rejected is expected.
        if (c.message)
            driver.box().on("136", [](QWidget* w) { ModalDriver::press(w, AddDev::IDCANCEL_CANCEL); });
        const int result = RunModal(dialog);
        EXPECT_TRUE(driver.done()) << c.name;
        if (c.message) {
            EXPECT_EQ(result, QDialog::Rejected) << c.name;
            EXPECT_EQ(driver.boxTexts(), QStringList{c.message > 0 ? text(c.message) : PasswordTooLongText()})
                << c.name;
            EXPECT_EQ(m_store.devCount(), before) << c.name;
        } else {
            EXPECT_EQ(result, QDialog::Accepted) << c.name;
            ASSERT_EQ(m_store.devCount(), before + 1) << c.name;
            const DevicePtr dev = m_store.device(before);
            // The 40-character name and ID come back as their first 31 characters.
            EXPECT_EQ(dev->name(), c.deviceName.left(31).toStdString()) << c.name;
            EXPECT_EQ(dev->uid(), c.uid.left(31).toStdString()) << c.name;
            EXPECT_EQ(dev->password(), c.password.left(15).toStdString()) << c.name;
        }
    }
}

// Because the ID is preset to a stored one, confirming changes device 1 instead of adding a third
// device.
TEST_F(DeviceDialogs, AddDevWithAKnownIdEditsThatDevice) {
    auto* dialog = new AddDev(m_store);
    dialog->m_uid = "AIDEMO-0002";
    dialog->m_name = "Garden";
    dialog->m_password = "pw2";
    ModalDriver driver;
    driver.on("136", [](QWidget* w) {
        ModalDriver::type(w, AddDev::IDC_NAME, "Back garden");
        ModalDriver::type(w, AddDev::IDC_PASSWORD, "newpw");
        ModalDriver::press(w, AddDev::IDOK_CONFIRM);
    });
    EXPECT_EQ(RunModal(dialog), QDialog::Accepted);
    ASSERT_EQ(m_store.devCount(), 2);
    EXPECT_EQ(m_store.device(1)->name(), "Back garden");
    EXPECT_EQ(m_store.device(1)->password(), "newpw");
    // A second store reads the config again, to show that the edit was written and not only held
    // in memory.
    ClientInfo reloaded;
    reloaded.initConfig();
    EXPECT_EQ(reloaded.device(1)->name(), "Back garden");
}

// This responder never answers, so the found list stays empty. Manual opens the add dialog, and
// after it the stored list shows the new device last.
TEST_F(DeviceDialogs, ManagerListsStoredDevicesAndAddsByHand) {
    test::LanResponder quiet;
    auto* dialog = manager(quiet.port());
    ModalDriver driver;
    QStringList namesAtStart, idsAtStart, foundAtStart, namesAfter;
    driver.on("200", [&](QWidget* w) {
        namesAtStart = rows(w, MangDev::IDC_STORED_LIST, 0);
        idsAtStart = rows(w, MangDev::IDC_STORED_LIST, 1);
        foundAtStart = rows(w, MangDev::IDC_FOUND_LIST, 0);
        ModalDriver::press(w, MangDev::IDC_MANUAL);
    });
    driver.on("136", [](QWidget* w) {
        ModalDriver::type(w, AddDev::IDC_NAME, "Porch");
        ModalDriver::type(w, AddDev::IDC_UID, "AIDEMO-0005");
        ModalDriver::type(w, AddDev::IDC_PASSWORD, "pw5");
        ModalDriver::press(w, AddDev::IDOK_CONFIRM);
    });
    driver.on("200", [&](QWidget* w) {
        namesAfter = rows(w, MangDev::IDC_STORED_LIST, 0);
        ModalDriver::press(w, MangDev::IDC_EXIT);
    });
    RunModal(dialog);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(namesAtStart, (QStringList{"Front door", "Garden"}));
    EXPECT_EQ(idsAtStart, (QStringList{"AIDEMO-0001", "AIDEMO-0002"}));
    EXPECT_TRUE(foundAtStart.isEmpty());
    EXPECT_EQ(namesAfter, (QStringList{"Front door", "Garden", "Porch"}));
}

TEST_F(DeviceDialogs, FoundCameraIsAddedWithItsIdAndStaysFound) {
    test::LanResponder camera;
    MangDev* dialog = manager(camera.port());
    ModalDriver driver;
    QStringList found, stored;
    bool searchEnded = false;
    driver.on("200", [&](QWidget* w) {
        // The responder waits for the search request and answers for two cameras. AIDEMO-0001 is
        // already stored, so the found list is expected to hold only AIDEMO-0005.
        ASSERT_TRUE(camera.waitForRequest(std::chrono::milliseconds(2000)));
        camera.answer({test::LanResponder::Answer("127.0.0.1", "AIDEMO-0005"),
                       test::LanResponder::Answer("127.0.0.1", "AIDEMO-0001")});
        test::WaitFor([&] { return rows(w, MangDev::IDC_FOUND_LIST, 0).size() == 1; });
        w->findChild<QTableWidget*>(QString::number(MangDev::IDC_FOUND_LIST))->selectRow(0);
        ModalDriver::press(w, MangDev::IDC_ADD);
    });
    driver.on("136", [](QWidget* w) {
        EXPECT_EQ(w->findChild<QLineEdit*>(QString::number(AddDev::IDC_UID))->text(), "AIDEMO-0005");
        ModalDriver::type(w, AddDev::IDC_NAME, "Porch");
        ModalDriver::type(w, AddDev::IDC_PASSWORD, "pw5");
        ModalDriver::press(w, AddDev::IDOK_CONFIRM);
    });
    driver.on("200", [&](QWidget* w) {
        // Column 0 is the ID and column 1 the address. The camera is still in the found list after
        // it has been added.
        found = rows(w, MangDev::IDC_FOUND_LIST, 0) + rows(w, MangDev::IDC_FOUND_LIST, 1);
        stored = rows(w, MangDev::IDC_STORED_LIST, 1);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The check runs when finished is emitted, so Escape has to have stopped the search by the
    // time the dialog finishes.
    QObject::connect(dialog, &QDialog::finished, [&] { searchEnded = !dialog->search().running(); });
    RunModal(dialog);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(found, (QStringList{"AIDEMO-0005", "127.0.0.1"}));
    EXPECT_EQ(stored, (QStringList{"AIDEMO-0001", "AIDEMO-0002", "AIDEMO-0005"}));
    EXPECT_TRUE(searchEnded) << "Escape left the search thread running";
}

TEST_F(DeviceDialogs, DeleteAsksFirstAndRefusesALiveDevice) {
    test::LanResponder quiet;
    // Device 1 is marked live. Each case opens a new manager over the same store.
    m_store.device(1)->liveOn = true;
    struct Case {
        const char* name;
        int row;
        bool talking;
        QMessageBox::StandardButton answer;
        QStringList left;
    } const cases[] = {
        {"cancel deletes nothing", 0, false, QMessageBox::Cancel, {"AIDEMO-0001", "AIDEMO-0002"}},
        {"a live device is refused", 1, false, QMessageBox::Ok, {"AIDEMO-0001", "AIDEMO-0002"}},
        {"a device talking back is refused", 0, true, QMessageBox::Ok, {"AIDEMO-0001", "AIDEMO-0002"}},
        {"ok deletes", 0, false, QMessageBox::Ok, {"AIDEMO-0002"}},
    };
    for (const Case& c : cases) {
        // talkOn is set on device 0 in every case, so the last case clears it again before the
        // delete that goes through.
        m_store.device(0)->talkOn = c.talking;
        ModalDriver driver;
        QStringList left;
        driver.on("200", [&](QWidget* w) {
            w->findChild<QTableWidget*>(QString::number(MangDev::IDC_STORED_LIST))->selectRow(c.row);
            ModalDriver::press(w, MangDev::IDC_DELETE);
        });
        driver.box(c.answer);
        driver.on("200", [&](QWidget* w) {
            left = rows(w, MangDev::IDC_STORED_LIST, 1);
            ModalDriver::press(w, MangDev::IDC_EXIT);
        });
        RunModal(manager(quiet.port()));
        EXPECT_TRUE(driver.done()) << c.name;
        // Every case, refused ones included, first asks with string 6060 and the caption "warn".
        EXPECT_EQ(driver.boxTexts(), QStringList{text(6060)}) << c.name;
        EXPECT_EQ(driver.boxCaptions(), QStringList{"warn"}) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
        const auto prompts = TakeRecordedPrompts();
        // A delete is refused when the selected row is the live device (row 1) or when device 0 is
        // talking. A refusal records exactly one prompt, string 6102, while Cancel and a
        // successful delete record none.
        const bool refused = c.row == 1 || c.talking;
        ASSERT_EQ(prompts.size(), refused ? 1u : 0u) << c.name;
        if (refused) {
            EXPECT_EQ(prompts[0].text, LoadString(6102)) << c.name;
        }
    }
}

// The dialog is a child of the parent deleted during its run, and RunModal still returns Rejected.
// Deleting the window behind AskOkCancel's box makes it return false.
TEST_F(DeviceDialogs, ClosingTheParentMidDialogIsSafe) {
    auto* parent = new QWidget;
    test::LanResponder quiet;
    auto* dialog = new MangDev(m_store, "127.0.0.255", quiet.port(), parent);
    ModalDriver driver;
    driver.on("200", [parent](QWidget*) { delete parent; });
    EXPECT_EQ(RunModal(dialog), QDialog::Rejected);

    // A question whose window goes away counts as cancelled.
    auto* window = new QWidget;
    ModalDriver boxDriver;
    boxDriver.on("box", [window](QWidget*) { delete window; });
    EXPECT_FALSE(AskOkCancel(window, "Delete?", "warn"));
    EXPECT_TRUE(boxDriver.done());
}

} // namespace
