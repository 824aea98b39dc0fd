// The page offscreen: its layout, selectors, the local day scan, local
// playback with libvlc (dummy outputs) from the list and from Open File,
// files that are broken or gone, and the calendar under the mouse.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/user_prompts.h"
#include "playback/local_playback.h"
#include "playback/tests/page_fixture.h"
#include "playback/xdatapack.h"
#include "ui/gdipbutton.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

// A short clip like the recorder's: H.264 tagged X264 and 8 kHz PCM in AVI.
bool makeClip(const fs::path& path, int seconds) {
    // The video and audio sources last the same number of seconds and -shortest ends the file with
    // the shorter stream. A call with 2 therefore gives a clip of about two seconds, which the
    // page later shows as the duration 0:00:02.
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=" +
        std::to_string(seconds) +
        " -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds) +
        " -c:v libx264 -pix_fmt yuv420p -preset veryfast -vtag X264 -c:a pcm_s16le -ar 8000 "
        "-ac 1 -shortest '" +
        path.string() + "'";
    // Success needs both a zero exit status from the shell and the file on disk, so if ffmpeg is
    // absent or fails, the suite setup fails.
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// Fixture for the page tests. The temp root and the clip are made once per suite. Each test gets
// its own record folder, a store holding one device named door, and a shown 1280x790 page.
class ReplayPage : public ::testing::Test {
  protected:
    // Runs once before all tests. The clip is encoded once and copied into day folders by the
    // tests, and libvlc gets a dummy audio output so playback needs no sound device.
    static void SetUpTestSuite() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/pelorin-replay-page-XXXXXX";
        s_root = mkdtemp(pattern);
        s_clip = s_root / "clip.avi";
        ASSERT_TRUE(makeClip(s_clip, 2));
        LocalPlayback::SetInstanceArguments({"--aout=dummy", "--no-video-title-show"});
    }
    // Removing the root also removes the clip and every rec-N folder the tests made.
    static void TearDownTestSuite() { fs::remove_all(s_root); }
    void SetUp() override {
        // English is set before the page is built so that labels such as Device list and prompts
        // such as No records match the expected text.
        setUiLanguage(UiLanguage::English);
        // Takes any prompts left from an earlier test, so that prompt counts in this test see only
        // its own.
        TakeRecordedPrompts();
        // The serial gives rec-1, rec-2 and so on, one per test, so files copied by one test never
        // appear in another test's day scan.
        m_records = s_root / ("rec-" + std::to_string(++s_serial));
        m_store.setRecordSettings(m_records.c_str(), 1800);
        DeviceIdentity id = MakeIdentity("DOOR-000001-SIM", "door", "pw");
        m_store.addDev(id);
        // The device is added before the page is built, and the page's device combo then shows it
        // as door.
        m_page = std::make_unique<RePlay>(m_store);
        // This size matches the w and h that the layout test expects.
        m_page->resize(1280, 790);
        m_page->show();
    }
    // Sets the combo and also calls the handler directly, so the switch to local files happens at
    // once; index 1 is the local entry.
    void selectLocal() {
        static_cast<QComboBox*>(m_page->Control(RePlay::IDC_FILE_TYPE))->setCurrentIndex(1);
        m_page->OnFileTypeChanged(1);
    }
    // Creates and returns <records>/door/YYYYMMDD, the layout the local scan reads; for example,
    // 2020, 1, 2 gives .../door/20200102.
    fs::path day(int y, int m, int d) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        fs::create_directories(m_records / "door" / date);
        return m_records / "door" / date;
    }
    // The search takes its day from the calendar, so the date is set there before OnSearch.
    void searchDay(int y, int m, int d) {
        m_page->Calendar()->SetDate(y, m, d);
        m_page->OnSearch();
    }
    QString status() { return labelText(*m_page, RePlay::IDC_PROGRESS_TEXT); }

    // Inline statics are defined inside the class and shared by every test of the suite.
    static inline fs::path s_root, s_clip;
    static inline int s_serial = 0;
    fs::path m_records;
    ClientInfo m_store;
    std::unique_ptr<RePlay> m_page;
};

} // namespace

// Every control must exist, sit exactly at its rectangle and be visible. The list, text, display,
// label and slider rectangles are written in terms of w and h, so resizing must move them.
TEST_F(ReplayPage, ControlsSitWhereTheLayoutPutsThem) {
    const int w = 1280, h = 790;
    struct Place {
        int id;
        QRect rect;
    } places[] = {
        {CXDataPack::kControlId, {5, 80, 240, 160}},
        {RePlay::IDC_SEARCH, {20, 250, 200, 30}},
        {RePlay::IDC_RECORDS, {5, 290, 240, h - 350}},
        {RePlay::IDC_PROGRESS_TEXT, {5, h - 53, 240, 40}},
        {RePlay::IDC_DISPLAY, {250, 1, w - 255, h - 100}},
        {RePlay::IDC_POSITION_LABEL, {260, h - 90, 40, 20}},
        {RePlay::IDC_DURATION_LABEL, {w - 85, h - 90, 80, 20}},
        {RePlay::IDC_SLIDER, {300, h - 90, w - 385, 20}},
        {RePlay::IDC_OPEN_FILE, {300, h - 65, 60, 60}},
        {RePlay::IDC_AUDIO, {365, h - 65, 60, 60}},
        {RePlay::IDC_SLOWPLAY, {430, h - 65, 60, 60}},
        {RePlay::IDC_PLAY, {495, h - 65, 60, 60}},
        {RePlay::IDC_FASTPLAY, {560, h - 65, 60, 60}},
        {RePlay::IDC_STOP, {625, h - 65, 60, 60}},
    };
    // ASSERT stops the test before a missing control would be dereferenced by the next two checks.
    for (const Place& p : places) {
        ASSERT_TRUE(m_page->Control(p.id)) << p.id;
        EXPECT_EQ(m_page->Control(p.id)->geometry(), p.rect) << p.id;
        EXPECT_TRUE(m_page->Control(p.id)->isVisible()) << p.id;
    }
    // The go-to-page controls exist but must stay hidden.
    for (int hidden : {RePlay::IDC_GOTO_PAGE, RePlay::IDC_GOTO_EDIT, RePlay::IDC_GOTO_LABEL})
        EXPECT_FALSE(m_page->Control(hidden)->isVisible()) << hidden;
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_POSITION_LABEL), "0");
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_DEVICE_LABEL), "Device list");
    auto* types = static_cast<QComboBox*>(m_page->Control(RePlay::IDC_RECORD_TYPE));
    EXPECT_EQ(types->itemText(2), "Alarm");
    EXPECT_EQ(static_cast<QComboBox*>(m_page->Control(RePlay::IDC_DEVICES))->itemText(0), "door");
    EXPECT_EQ(m_page->CurrentDevice(), 0);
    m_page->resize(1000, 600);
    // At 1000x600 the display follows the same formulas: w - 255 = 745 wide and h - 100 = 500
    // tall.
    EXPECT_EQ(m_page->Control(RePlay::IDC_DISPLAY)->geometry(), QRect(250, 1, 745, 500));
}

// With an empty store, the device combo is empty and CurrentDevice is -1. A search then neither
// starts nor raises a prompt.
TEST_F(ReplayPage, WithoutDevicesSearchDoesNothing) {
    ClientInfo empty;
    RePlay page(empty);
    EXPECT_EQ(static_cast<QComboBox*>(page.Control(RePlay::IDC_DEVICES))->count(), 0);
    EXPECT_EQ(page.CurrentDevice(), -1);
    page.OnSearch();
    EXPECT_FALSE(page.Searching());
    EXPECT_TRUE(TakeRecordedPrompts().empty());
}

// Only the real clips are listed: 083015.AVI, 1.avi and notes.txt are skipped. Rows are newest
// first, so 10:15:00 comes before 08:30:15.
TEST_F(ReplayPage, LocalDayListsTheRecordersFiles) {
    const fs::path folder = day(2020, 1, 2);
    for (const char* name : {"083015.AVI", "1.avi", "notes.txt"})
        std::ofstream(folder / name) << "x";
    fs::copy_file(s_clip, folder / "083015.avi");
    fs::copy_file(s_clip, folder / "101500.mp4");
    selectLocal();
    auto* types = static_cast<QComboBox*>(m_page->Control(RePlay::IDC_RECORD_TYPE));
    // In local mode the record type combo is disabled and set back to index 0.
    EXPECT_FALSE(types->isEnabled());
    EXPECT_EQ(types->currentIndex(), 0);
    searchDay(2020, 1, 2);
    EXPECT_EQ(rowTexts(*m_page), (std::vector<std::string>{"2020/01/02 10:15:00", "2020/01/02 08:30:15"}));

    // A day without a folder: "No records" and an empty list.
    searchDay(2020, 1, 3);
    EXPECT_TRUE(rowTexts(*m_page).empty());
    const auto prompts = TakeRecordedPrompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "No records");
}

// Row 0 is the newest file, the .mp4 at 10:15:00, and row 1 is the .avi at 08:30:15.
TEST_F(ReplayPage, LocalPlaybackPausesSeeksAndEndsByItself) {
    fs::copy_file(s_clip, day(2020, 1, 2) / "083015.avi");
    fs::copy_file(s_clip, day(2020, 1, 2) / "101500.mp4");
    selectLocal();
    searchDay(2020, 1, 2);
    ASSERT_EQ(m_page->RecordList()->topLevelItemCount(), 2);

    // The .mp4 row plays its .mp4 file.
    m_page->OnRecordActivated(m_page->RecordList()->topLevelItem(0));
    // Playback starts asynchronously, so the test polls for up to two seconds until libvlc has a
    // player.
    ASSERT_TRUE(waitFor([&] { return m_page->Local().hasPlayer(); }, 2000ms));
    // The 2-second clip shows as 0:00:02, and the slider range is in whole seconds, so its maximum
    // is 2.
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_DURATION_LABEL), "0:00:02");
    EXPECT_EQ(static_cast<QSlider*>(m_page->Control(RePlay::IDC_SLIDER))->maximum(), 2);
    auto* play = static_cast<CGdipButton*>(m_page->Control(RePlay::IDC_PLAY));
    // OnPlay toggles. The first call pauses and gives the play button its alternate look, and the
    // second resumes and restores the normal look.
    m_page->OnPlay();
    EXPECT_TRUE(m_page->Paused());
    EXPECT_EQ(play->CurrentLook(), CGdipButton::Look::Alternate);
    m_page->OnPlay();
    EXPECT_EQ(play->CurrentLook(), CGdipButton::Look::Normal);
    // Setting the slider to 1 and releasing it seeks to the first second, leaving about one second
    // of clip to run out.
    static_cast<QSlider*>(m_page->Control(RePlay::IDC_SLIDER))->setValue(1);
    m_page->OnSliderReleased();
    // The end of the file ends playback within a second and releases libvlc.
    EXPECT_TRUE(waitFor([&] { return !m_page->Local().hasInstance(); }, 4000ms));
    // After a normal end, both the media and the instance are gone and the status text is empty,
    // so reaching the end is not reported as an error.
    EXPECT_FALSE(m_page->Local().hasMedia());
    EXPECT_EQ(status(), "");

    // The .avi row, stopped by STOP.
    m_page->OnRecordActivated(m_page->RecordList()->topLevelItem(1));
    ASSERT_TRUE(waitFor([&] { return m_page->Local().hasPlayer(); }, 2000ms));
    // StopPlayback releases the instance at once, so no wait is needed before the check.
    m_page->StopPlayback();
    EXPECT_FALSE(m_page->Local().hasInstance());
}

// Three files: 111111.avi is 5000 bytes of text, 120000.avi is the clip cut to a third, and
// 130000.avi is whole but is deleted after the scan. Newest first, the rows are 130000, 120000 and
// 111111.
TEST_F(ReplayPage, BrokenAndVanishedFiles) {
    const fs::path folder = day(2020, 1, 2);
    std::ofstream(folder / "111111.avi") << std::string(5000, 'n');
    fs::copy_file(s_clip, folder / "120000.avi");
    fs::resize_file(folder / "120000.avi", fs::file_size(folder / "120000.avi") / 3);
    fs::copy_file(s_clip, folder / "130000.avi");
    selectLocal();
    searchDay(2020, 1, 2);
    ASSERT_EQ(m_page->RecordList()->topLevelItemCount(), 3);

    // Deleting after the search leaves row 0 pointing at a file that no longer exists.
    fs::remove(folder / "130000.avi");
    // Each row keeps a number under Qt::UserRole, and PlayRecord takes that number to choose the
    // record.
    m_page->PlayRecord(int(m_page->RecordList()->topLevelItem(0)->data(0, Qt::UserRole).toULongLong()));
    // A missing file is reported in the status with its full path.
    EXPECT_EQ(status().toStdString(), "File not found: " + (folder / "130000.avi").string());

    // Not a video: a clear message, and a seek with no known length does nothing.
    m_page->PlayRecord(int(m_page->RecordList()->topLevelItem(2)->data(0, Qt::UserRole).toULongLong()));
    m_page->OnSliderReleased();
    EXPECT_TRUE(waitFor([&] { return !m_page->Local().hasInstance(); }, 4000ms));
    // libvlc cannot play the text file, so the instance is released and the status names the file.
    EXPECT_EQ(status().toStdString(), "Cannot play the file: " + (folder / "111111.avi").string());

    // Cut short: plays what is there, then stops.
    m_page->PlayRecord(int(m_page->RecordList()->topLevelItem(1)->data(0, Qt::UserRole).toULongLong()));
    // Even cut short, the file ends playback by itself and libvlc is released within four seconds.
    EXPECT_TRUE(waitFor([&] { return !m_page->Local().hasInstance(); }, 4000ms));
}

// The file dialog is replaced by a lambda that counts calls and returns the clip path, so no user
// is needed.
TEST_F(ReplayPage, OpenFileOnlyForLocalFiles) {
    int asked = 0;
    m_page->SetFileChooser([&] {
        ++asked;
        return QString::fromStdString(s_clip.string());
    });
    // While the file type is remote, OnOpenFile returns without asking for a file, and both Open
    // File and Audio are disabled.
    m_page->OnOpenFile();
    EXPECT_EQ(asked, 0) << "remote file type";
    EXPECT_FALSE(m_page->Control(RePlay::IDC_OPEN_FILE)->isEnabled());
    EXPECT_FALSE(m_page->Control(RePlay::IDC_AUDIO)->isEnabled());
    selectLocal();
    EXPECT_TRUE(m_page->Control(RePlay::IDC_OPEN_FILE)->isEnabled());
    // In local mode the chooser is asked once. The player already exists when OnOpenFile returns,
    // since hasPlayer is checked without waiting.
    m_page->OnOpenFile();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_page->Local().hasPlayer());
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_DURATION_LABEL), "0:00:02");
    // ResetPage ends local playback and releases libvlc.
    m_page->ResetPage();
    EXPECT_FALSE(m_page->Local().hasInstance());
}

// Each case sets a date, clicks one point of the 240x160 calendar, then checks the new date and
// whether the click forced an immediate redraw. Points at x 8 and x 230 near the top are the back
// and forward arrows.
TEST(Calendar, ArrowsAndDayClicks) {
    CXDataPack calendar;
    calendar.resize(240, 160);
    calendar.show();
    struct Click {
        int year, month, day; // before
        QPoint at;
        int wantYear, wantMonth, wantDay;
        bool redraw;
    } clicks[] = {
        {2020, 1, 15, {8, 8}, 2019, 12, 15, true},   // back across the year
        {2019, 12, 15, {230, 8}, 2020, 1, 15, true}, // forward across the year
        {2026, 12, 12, {70, 45}, 2026, 12, 1, true}, // the first, a Tuesday
        {2026, 12, 12, {150, 150}, 2026, 12, 31, true},
        {2026, 12, 31, {150, 150}, 2026, 12, 31, false}, // the chosen day again
        {2026, 12, 12, {200, 150}, 2026, 12, 12, false}, // after the last day
        {2026, 12, 12, {120, 10}, 2026, 12, 12, false},  // the title
        {2026, 10, 31, {230, 8}, 2026, 11, 30, true},    // into a shorter month
        {2024, 3, 30, {8, 8}, 2024, 2, 29, true},        // into a leap February
    };
    // Day cells are 34 wide and 24 tall from y 40, with Sunday in column 0. For December 2026,
    // (70,45) is row 0, column 2, the 1st, and (150,150) is row 4, column 4, the 31st. (200,150)
    // is column 5, past the month's end.
    for (const Click& c : clicks) {
        calendar.SetDate(c.year, c.month, c.day);
        // Comparing the redraw count before and after the click tells whether this click caused
        // one. Clicks that leave the date as it was must not redraw.
        const int before = calendar.ImmediateRedraws();
        // A month step keeps the day where it fits and otherwise clamps it: 31 October forward
        // gives 30 November, and 30 March 2024 back gives 29 February.
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, c.at);
        int y = 0, m = 0, d = 0;
        calendar.GetDate(y, m, d);
        EXPECT_EQ(std::tie(y, m, d), std::tie(c.wantYear, c.wantMonth, c.wantDay))
            << c.year << "-" << c.month << "-" << c.day << " at " << c.at.x() << "," << c.at.y();
        EXPECT_EQ(calendar.ImmediateRedraws() > before, c.redraw) << c.at.x() << "," << c.at.y();
    }
    // Today in UTC at the start.
    CXDataPack fresh;
    int y = 0, m = 0, d = 0, ty = 0, tm = 0, td = 0;
    fresh.GetDate(y, m, d);
    TodayUtc(ty, tm, td);
    EXPECT_EQ(std::tie(y, m, d), std::tie(ty, tm, td));
}

// Checks fixed points of the rendered calendar for the title band, the weekday band and the back
// arrow. It then looks for a grey pixel in the 12th's cell and a strongly red pixel in the 6th's
// cell.
TEST(Calendar, DrawsTheChosenDayAndSundays) {
    CXDataPack calendar;
    calendar.resize(240, 160);
    calendar.SetDate(2026, 12, 12);
    const QImage image = calendar.grab().toImage();
    EXPECT_EQ(image.pixelColor(30, 2), QColor(0, 153, 255)) << "title band";
    EXPECT_EQ(image.pixelColor(120, 22), QColor(153, 204, 255)) << "weekday band";
    EXPECT_EQ(image.pixelColor(6, 10), QColor(200, 200, 0)) << "back arrow";
    // The 12th (Saturday, row 1, column 6) is circled: grey inside.
    const QRect twelfth(204, 64, 34, 24);
    bool grey = false, red = false;
    // QRect right() and bottom() are left+width-1 and top+height-1, so these loops stop one pixel
    // short of each edge of the cell.
    for (int x = twelfth.left(); x < twelfth.right(); ++x)
        for (int y = twelfth.top(); y < twelfth.bottom(); ++y)
            grey |= image.pixelColor(x, y) == QColor(Qt::gray);
    // The 6th is a Sunday: its number is red.
    const QRect sixth(0, 64, 34, 24);
    for (int x = sixth.left(); x < sixth.right(); ++x)
        for (int y = sixth.top(); y < sixth.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Red is judged by thresholds rather than an exact colour, so any strongly red pixel
            // of the digit is enough.
            red |= c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(red);
}
