// The playback page against real processes: a p2pserver and camsim cameras
// on loopback, the engine's threads, the player painting into the display
// area. What reached a camera is read back from its events log; what the
// user sees from the page's list, labels and the display's picture.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/user_prompts.h"
#include "playback/record_wire.h"
#include "playback/tests/page_fixture.h"
#include "playback/xdatapack.h"
#include "tests/support/config_root.h"
#include "tests/support/world_environment.h"
#include "ui/gdipbutton.h"

#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// There are two simulated cameras, one with a card of records and one with none. Both are added to
// the store in this order, so device 0 is Porch and device 1 is Shed.
const char* const kCardUid = "CARD-100001-SIM";
const char* const kEmptyUid = "NONE-100002-SIM";
// Each entry reads as date, start time, length in seconds and type. Six entries fall on 14 March,
// one the day before and one the day after, so a search of the 14th lists six rows. The 600-second
// entry is the one that plays as 0:10:00.
const std::string kCard =
    "recordings=20260314-010000-60-plan;20260314-053000-60-plan;20260314-081230-60-alarm;"
    "20260314-090000-600-plan;20260314-141000-30-alarm;20260314-235959-60-plan;"
    "20260313-120000-60-plan;20260315-000000-60-plan";

// Renders bytes as lowercase hex, two characters per byte with the high nibble first (0x0e becomes
// "0e"), for comparison with the payloads the cameras log.
std::string hex(const uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i)
        (s += digits[bytes[i] >> 4]) += digits[bytes[i] & 15];
    return s;
}

class ReplayEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = test::FreshConfigRoot("replay-e2e");
        m_cams = World().startCameras(
            {"--camera", std::string("uid=") + kCardUid + ",password=pw,name=Porch," + kCard, "--camera",
             std::string("uid=") + kEmptyUid + ",password=pw,recordings=none"});
        // A non-positive handle means the cameras did not start; TearDown then skips stopping
        // them.
        ASSERT_GT(m_cams, 0);
        for (const char* uid : {kCardUid, kEmptyUid}) {
            DeviceIdentity id = MakeIdentity(uid, uid == kCardUid ? "Porch" : "Shed", "pw");
            m_store.addDev(id);
        }
        m_page = std::make_unique<RePlay>(m_store);
        m_page->resize(1280, 790);
        m_page->show();
        m_engine = std::make_unique<DeviceEngine>(m_store, FastSessionTiming());
        m_engine->start();
        // Waits for both cameras to log in, so every search and play has a live session.
        ASSERT_TRUE(waitFor([&] { return loggedIn(0) && loggedIn(1); }));
        // Fixes the searched day to 14 March 2026, the day the card's records fall on, rather than
        // today.
        m_page->Calendar()->SetDate(2026, 3, 14);
    }
    void TearDown() override {
        m_engine.reset(); // threads joined before the page goes
        m_page.reset();
        // Sessions are closed only after the engine's threads and the page are gone.
        for (const DevicePtr& d : m_store.devices())
            closeSession(*d);
        if (m_cams > 0) World().stopCameras(m_cams);
        std::filesystem::remove_all(m_root);
    }
    bool loggedIn(int i) { return m_store.device(i)->loginResult == 0 && m_store.device(i)->session >= 0; }
    // Moves the box and calls the handler directly; the handler cancels any search and empties the
    // store.
    void selectDevice(int i) {
        static_cast<QComboBox*>(m_page->Control(RePlay::IDC_DEVICES))->setCurrentIndex(i);
        m_page->OnDeviceChanged(i);
    }
    // Runs a search and waits for its end.
    void search() {
        m_page->OnSearch();
        ASSERT_TRUE(waitFor([&] { return searchDone(*m_page); }, 10000ms));
    }
    // Collects, in log order, the payload of each command the cameras logged on channel 0 with the
    // given code. The key ends in a comma, so a code does not match a longer code that starts with
    // the same digits.
    std::vector<std::string> commands(int code) {
        std::vector<std::string> out;
        const std::string key = "\"event\":\"command\",\"channel\":0,\"code\":" + std::to_string(code) + ",";
        for (const std::string& line : World().events(m_cams)) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::size_t p = line.find("\"payload\":\"", at) + 11;
            out.push_back(line.substr(p, line.find('"', p) - p));
        }
        return out;
    }
    // Reads the frame number painted into the display's current picture, or nothing when no number
    // can be read.
    std::optional<uint32_t> picture() {
        return readFrameNumber(m_page->Control(RePlay::IDC_DISPLAY)->grab().toImage(), 720);
    }
    // Polls until a picture with at least that frame number shows and returns it; after the limit
    // it returns nothing.
    std::optional<uint32_t> pictureAtLeast(uint32_t least, std::chrono::milliseconds limit = 8000ms) {
        std::optional<uint32_t> seen;
        waitFor([&] { return (seen = picture()) && *seen >= least; }, limit);
        return seen && *seen >= least ? seen : std::nullopt;
    }
    // Finds a list row by its displayed text; returns null when the filter or the search left that
    // row out.
    QTreeWidgetItem* row(const std::string& text) {
        for (int i = 0; i < m_page->RecordList()->topLevelItemCount(); ++i)
            if (m_page->RecordList()->topLevelItem(i)->text(0).toStdString() == text)
                return m_page->RecordList()->topLevelItem(i);
        return nullptr;
    }

    std::filesystem::path m_root;
    ClientInfo m_store;
    std::unique_ptr<RePlay> m_page;
    std::unique_ptr<DeviceEngine> m_engine;
    pid_t m_cams = -1;
};

} // namespace

TEST_F(ReplayEndToEnd, SearchListsTheDayByRecordType) {
    search();
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT), "");
    // A search logs six entries of this code, as many as the steps the progress label announces;
    // the empty camera gives the same count.
    EXPECT_EQ(commands(0x318).size(), 6u);
    struct Case {
        int filter;
        std::vector<std::string> rows;
    } cases[] = {
        {0,
         {"2026/03/14 23:59:59", "2026/03/14 14:10:00", "2026/03/14 09:00:00", "2026/03/14 08:12:30",
          "2026/03/14 05:30:00", "2026/03/14 01:00:00"}},
        {1, {"2026/03/14 23:59:59", "2026/03/14 09:00:00", "2026/03/14 05:30:00", "2026/03/14 01:00:00"}},
        {2, {"2026/03/14 14:10:00", "2026/03/14 08:12:30"}},
        {0,
         {"2026/03/14 23:59:59", "2026/03/14 14:10:00", "2026/03/14 09:00:00", "2026/03/14 08:12:30",
          "2026/03/14 05:30:00", "2026/03/14 01:00:00"}},
    };
    // The last case returns to filter 0, showing that the filter only hides rows. The store still
    // holds all six, and they come back newest first.
    for (const Case& c : cases) {
        static_cast<QComboBox*>(m_page->Control(RePlay::IDC_RECORD_TYPE))->setCurrentIndex(c.filter);
        m_page->OnRecordTypeChanged(c.filter);
        EXPECT_EQ(rowTexts(*m_page), c.rows) << "filter " << c.filter;
    }

    // Another device, then the local file type: each empties the list.
    selectDevice(1);
    EXPECT_TRUE(rowTexts(*m_page).empty());
    EXPECT_TRUE(m_page->Store().empty());
    selectDevice(0);
    search();
    ASSERT_EQ(rowTexts(*m_page).size(), 6u);
    static_cast<QComboBox*>(m_page->Control(RePlay::IDC_FILE_TYPE))->setCurrentIndex(1);
    m_page->OnFileTypeChanged(1);
    EXPECT_TRUE(rowTexts(*m_page).empty());
    EXPECT_FALSE(m_page->Control(RePlay::IDC_RECORD_TYPE)->isEnabled());
}

TEST_F(ReplayEndToEnd, EmptyDaysAndSearchesThatGetNoAnswer) {
    // Six empty windows: the search ends with an empty list and label.
    selectDevice(1);
    search();
    EXPECT_EQ(commands(0x318).size(), 6u);
    EXPECT_TRUE(rowTexts(*m_page).empty());
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT), "");

    // Search while a search runs: the page says so and the running one goes on.
    selectDevice(0);
    // The delay keeps the first step unanswered long enough for a second Search to arrive while
    // the first one runs.
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " delay 792:250"));
    m_page->OnSearch();
    EXPECT_TRUE(m_page->Searching());
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT),
              "Total 6 steps for search，1 step is being proceeding");
    // The second Search meets the running search and must raise exactly one prompt, with the same
    // text id OnSearch shows in that case.
    m_page->OnSearch();
    const std::vector<RecordedPrompt> prompts = TakeRecordedPrompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, LoadString(6072));
    ASSERT_TRUE(waitFor([&] { return searchDone(*m_page); }, 10000ms));
    EXPECT_EQ(rowTexts(*m_page).size(), 6u);

    // A device that stops answering: the step ends after its wait and says so.
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " withhold 792"));
    // A short step wait keeps the run quick. With answers withheld, step 1 times out and the list
    // is filled empty.
    m_page->SetSearchStepWait(600ms);
    search();
    EXPECT_TRUE(rowTexts(*m_page).empty());
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT),
              "No answer from the device at step 1; search ended");
    // And the page can search again once it answers.
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " answer 792"));
    search();
    EXPECT_EQ(rowTexts(*m_page).size(), 6u);
}

TEST_F(ReplayEndToEnd, PlayPauseFastSlowSeekStop) {
    search();
    // This is the 600-second record, so the duration label reads 0:10:00 and the slider runs from
    // 0 to 600.
    QTreeWidgetItem* item = row("2026/03/14 09:00:00");
    ASSERT_TRUE(item);
    m_page->OnRecordActivated(item);
    ASSERT_TRUE(waitFor([&] { return labelText(*m_page, RePlay::IDC_DURATION_LABEL) == "0:10:00"; }));
    auto* slider = static_cast<QSlider*>(m_page->Control(RePlay::IDC_SLIDER));
    EXPECT_EQ(slider->maximum(), 600);
    const auto first = pictureAtLeast(1);
    ASSERT_TRUE(first) << "no picture in the display area";
    // Two increasing frame numbers show that the picture is live and not a single still.
    EXPECT_TRUE(pictureAtLeast(*first + 1)) << "the picture does not move on";

    auto* play = static_cast<CGdipButton*>(m_page->Control(RePlay::IDC_PLAY));
    // Each press flips Paused and the button's look, and each sends a pause command, so the
    // expected list below holds two.
    m_page->OnPlay();
    EXPECT_TRUE(m_page->Paused());
    EXPECT_EQ(play->CurrentLook(), CGdipButton::Look::Alternate);
    m_page->OnPlay();
    EXPECT_FALSE(m_page->Paused());
    EXPECT_EQ(play->CurrentLook(), CGdipButton::Look::Normal);
    m_page->OnFastPlay();
    m_page->OnSlowPlay();
    slider->setValue(120);
    // The release sends the slider's value in seconds as the seek parameter, 120 here.
    m_page->OnSliderReleased();
    // The seek shows pictures from two minutes in (25 frames a second).
    EXPECT_TRUE(pictureAtLeast(120 * 25)) << "no picture after the seek";
    EXPECT_TRUE(waitFor([&] { return slider->value() >= 120; }));
    // "Close video" of the display's menu stops.
    QTimer::singleShot(100, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            EXPECT_EQ(menu->actions().value(0)->text(), "Close video");
            menu->actions().value(0)->trigger();
            menu->close();
        }
    });
    QWidget* display = m_page->Control(RePlay::IDC_DISPLAY);
    // A right-button release on the display opens its menu at the mapped global point.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50), display->mapToGlobal(QPointF(50, 50)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(display, &release);
    EXPECT_TRUE(waitFor([&] { return m_page->PlayerHandle() == -1; }));
    EXPECT_FALSE(m_page->RemotePlaying());

    // Every command carries the record that was started, so the log must show these seven payloads
    // in this order, from start through stop.
    const RecordEvent nine{{2026, 3, 14, 0, 9, 0, 0}, 0, 0};
    std::vector<std::string> want;
    for (auto [command, param] : {std::pair{PB_START, 0},
                                  {PB_PAUSE, 0},
                                  {PB_PAUSE, 0},
                                  {PB_FAST, 0},
                                  {PB_SLOW, 0},
                                  {PB_SEEK, 120},
                                  {PB_STOP, 0}}) {
        const auto bytes = EncodePlaybackControl(command, uint32_t(param), nine);
        want.push_back(hex(bytes.data(), bytes.size()));
    }
    // Commands reach the log asynchronously, so the code waits for all seven before comparing.
    ASSERT_TRUE(waitFor([&] { return commands(0x31A).size() >= want.size(); }));
    EXPECT_EQ(commands(0x31A), want);
    // Pins the seek's encoding to fixed bytes, so a change in EncodePlaybackControl itself is
    // caught, not only a mismatch between the page and the expected list.
    EXPECT_EQ(want[5], "000000000600000078000000ea07030e0009000001000000");
}

TEST_F(ReplayEndToEnd, ButtonsBeforeTheStartAnswerAndARefusedStart) {
    search();
    // With the play answer withheld and a short reply wait, the start stays pending. Fast, slow
    // and play then send nothing, because no remote playback is running.
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " withhold 794"));
    m_page->SetReplyWait(600ms);
    m_page->PlayRecord(0);
    m_page->OnFastPlay();
    m_page->OnSlowPlay();
    m_page->OnPlay();
    EXPECT_TRUE(waitFor([&] {
        return labelText(*m_page, RePlay::IDC_PROGRESS_TEXT) ==
               "No answer from the device to the play request";
    }));
    EXPECT_EQ(commands(0x31A).size(), 1u) << "only the start went out";
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT).toStdString(),
              "No answer from the device to the play request");
    // Play pressed before the answer leaves the page unpaused, because it only toggles while
    // playback runs.
    EXPECT_FALSE(m_page->Paused());
}

TEST_F(ReplayEndToEnd, ADroppedSessionStopsPlaybackAndAnotherStarts) {
    search();
    m_page->OnRecordActivated(row("2026/03/14 09:00:00"));
    ASSERT_TRUE(pictureAtLeast(1));
    // This is the session used before the drop; the next playback must run on a different one.
    const int32_t lost = m_store.device(0)->session;
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " offline 1"));
    // OnTimer sees the playing device's session gone or changed, then closes the player and stops
    // receiving without sending a stop.
    ASSERT_TRUE(waitFor([&] { return !m_page->RemotePlaying() && m_page->PlayerHandle() == -1; }));
    EXPECT_EQ(labelText(*m_page, RePlay::IDC_PROGRESS_TEXT), "Connection lost; playback stopped");
    // A login result stays from the last login; cleared, it shows the next
    // one. Sessions the supervisor opens while the camera is still away are
    // closed again before any login, so only a logged-in session will do.
    m_store.device(0)->loginResult = -1;
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " offline 0"));
    ASSERT_TRUE(waitFor([&] { return loggedIn(0) && m_store.device(0)->session != lost; }, 15000ms));
    // A different row is started on the new session; OnTimer accepts it because m_playSession is
    // taken at the start.
    m_page->OnRecordActivated(row("2026/03/14 01:00:00"));
    ASSERT_TRUE(waitFor([&] { return m_page->RemotePlaying(); }));
    EXPECT_TRUE(pictureAtLeast(1)) << "no picture from the second playback";
}

TEST_F(ReplayEndToEnd, ACameraSendingGarbageCannotHoldTheSearch) {
    m_page->SetSearchStepWait(1000ms);
    // With the camera sending garbage, each of two rounds must still end its search on its own,
    // followed by an attempt to play store index 0.
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " garbage 1"));
    for (int i = 0; i < 2; ++i) {
        m_page->OnSearch();
        EXPECT_TRUE(waitFor([&] { return !m_page->Searching(); }, 10000ms))
            << "search " << i << " never ended";
        m_page->PlayRecord(0);
        // Waits 300 ms on a condition that never holds, only to let the event loop run.
        waitFor([] { return false; }, 300ms);
    }
    ASSERT_TRUE(World().control(m_cams, std::string(kCardUid) + " garbage 0"));
    // A fresh login is awaited before the final search, which must list all six rows again.
    ASSERT_TRUE(waitFor([&] { return loggedIn(0); }, 15000ms));
    waitFor([] { return false; }, 500ms); // garbage already on the way drains
    search();
    EXPECT_EQ(rowTexts(*m_page).size(), 6u);
}
