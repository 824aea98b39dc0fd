// The system configuration dialog offscreen: what it shows, what the folder
// picker's answers do, the checks on Confirm and what reaches the device
// list file.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/user_prompts.h"
#include "settings/systmset.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
namespace fs = std::filesystem;

namespace {

// Each test gets its own config directory through XDG_CONFIG_HOME, so a saved device list lands in
// the temporary folder and is removed in TearDown.
class SystemSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-systmset-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
        setUiLanguage(UiLanguage::English);
        // Every dialog starts from this folder and 1800 seconds; the following take drops any
        // prompts recorded before the test.
        m_store.setRecordSettings("/home/u/PelRec", 1800);
        TakeRecordedPrompts();
    }
    void TearDown() override { fs::remove_all(m_root); }
    QLineEdit* edit(SystmSet& d, int id) { return d.findChild<QLineEdit*>(QString::number(id)); }
    QPushButton* button(SystmSet& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
    // Takes and clears the recorded prompts, so each call sees only what was shown since the
    // previous one.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const RecordedPrompt& p : TakeRecordedPrompts())
            out.push_back(p.text);
        return out;
    }

    std::string m_root;
    ClientInfo m_store;
};

} // namespace

TEST_F(SystemSettings, ShowsTheStoredFolderAndMinutesWithItsTexts) {
    SystmSet dialog(m_store);
    EXPECT_EQ(dialog.objectName(), "202");
    EXPECT_EQ(dialog.windowTitle(), "System configuration");
    EXPECT_EQ(edit(dialog, SystmSet::IDC_PATH)->text(), "/home/u/PelRec");
    // The 1800 seconds in the store appear as 30 minutes.
    EXPECT_EQ(edit(dialog, SystmSet::IDC_MINUTES)->text(), "30");
    EXPECT_EQ(button(dialog, SystmSet::IDOK_CONFIRM)->text(), "Confirm");
    EXPECT_EQ(button(dialog, SystmSet::IDCANCEL_CLOSE)->text(), "Cancel");
    EXPECT_EQ(button(dialog, SystmSet::IDC_BROWSE)->text(), "...");
}

TEST_F(SystemSettings, TheFolderPickersAnswers) {
    // The working directory moves to the temporary root so that the relative answer "ab" resolves
    // inside it; it is restored at the end.
    fs::create_directories(m_root + "/ab");
    const fs::path here = fs::current_path();
    fs::current_path(m_root);
    struct Case {
        int result;
        std::string chosen, shown;
    } cases[] = {
        {1, "/tmp", "/tmp"},                 // four characters stay as chosen
        {1, "ab", "ab/PelRec"},              // a short root gets a folder of its own
        {2, "/somewhere", "/home/u/PelRec"}, // no file-system path: nothing changes
        {-1, "/tmp", "/home/u/PelRec"},      // cancelled
    };
    // Each case builds a fresh dialog whose picker returns the case's path and result, then checks
    // what the path box shows.
    for (const Case& c : cases) {
        SystmSet dialog(m_store);
        dialog.SetFolderPicker([&](std::string& path) {
            path = c.chosen;
            return c.result;
        });
        dialog.OnBrowse();
        EXPECT_EQ(edit(dialog, SystmSet::IDC_PATH)->text().toStdString(), c.shown) << c.chosen;
    }
    // Only the two-byte answer leads OnBrowse to create a folder, here m_root/ab/PelRec.
    EXPECT_TRUE(fs::is_directory(m_root + "/ab/PelRec"));
    fs::current_path(here);
}

TEST_F(SystemSettings, ConfirmChecksMinutesAndFolderLengthThenSaves) {
    struct Case {
        std::string folder, minutes;
        bool accepted;
        std::string message;
    } cases[] = {
        {"/rec", "0", false, "Please enter an integer between 1 and 60."},
        {"/rec", "61", false, "Please enter an integer between 1 and 60."},
        {"/rec", "ten", false, "Please enter an integer."},
        {"/" + std::string(127, 'a'), "5", false, "录像路径太长，请选择短路径"},
        {"/" + std::string(126, 'a'), "60", true, ""},
        {"/rec", "1", true, ""},
    };
    // The store is reset before each case so an earlier accepted case cannot change the next one's
    // starting values.
    for (const Case& c : cases) {
        m_store.setRecordSettings("/home/u/PelRec", 1800);
        SystmSet dialog(m_store);
        dialog.show();
        edit(dialog, SystmSet::IDC_PATH)->setText(QString::fromStdString(c.folder));
        edit(dialog, SystmSet::IDC_MINUTES)->setText(QString::fromStdString(c.minutes));
        button(dialog, SystmSet::IDOK_CONFIRM)->click();
        // A refused Confirm leaves the dialog open and visible; an accepted one closes it.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.folder.size() << " " << c.minutes;
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        const std::vector<std::string> shown = messages();
        EXPECT_EQ(shown,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        if (c.accepted) {
            // A fresh store reads the file back, showing the values reached the disk and not only
            // memory.
            ClientInfo loaded;
            loaded.initConfig();
            EXPECT_EQ(loaded.recPath(), c.folder);
            EXPECT_EQ(loaded.recDuration(), std::stoi(c.minutes) * 60);
        } else {
            EXPECT_EQ(m_store.recPath(), "/home/u/PelRec");
            EXPECT_EQ(m_store.recDuration(), 1800);
        }
    }
}

TEST_F(SystemSettings, CancelChangesNothing) {
    SystmSet dialog(m_store);
    dialog.show();
    edit(dialog, SystmSet::IDC_PATH)->setText("/other");
    edit(dialog, SystmSet::IDC_MINUTES)->setText("5");
    button(dialog, SystmSet::IDCANCEL_CLOSE)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(m_store.recPath(), "/home/u/PelRec");
    // The file does not exist because nothing in this test saved, and Cancel does not save either.
    EXPECT_FALSE(fs::exists(m_store.filePath()));
}

TEST_F(SystemSettings, TheRealPickerChoosesAFolder) {
    fs::create_directories(m_root + "/recordings");
    SystmSet dialog(m_store);
    dialog.show();
    // The Browse click runs the picker's modal loop, so this timer fires inside it, finds the
    // QFileDialog among the top-level windows, points it at the folder and accepts.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<QFileDialog*>(w)) {
                picker->setDirectory(QString::fromStdString(m_root + "/recordings"));
                QMetaObject::invokeMethod(picker, "accept");
            }
    });
    button(dialog, SystmSet::IDC_BROWSE)->click();
    EXPECT_EQ(edit(dialog, SystmSet::IDC_PATH)->text().toStdString(), m_root + "/recordings");
}

int main(int argc, char** argv) {
    // The offscreen platform is the default so the dialogs run without a display; a value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication has to exist before any test builds a widget.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
