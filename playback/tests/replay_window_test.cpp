// The playback page inside the main window on a real X server (Xvfb):
// switching between REPLAY and PREVIEW with live video open, a day of a
// camera's card listed and played, and a local file played by libvlc.
// Pictures are read from the X server, not from the widgets, and kept in
// build/screenshots for people to look at.
#include "app/strings.h"
#include "app/tessarydlg.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "playback/local_playback.h"
#include "playback/tests/page_fixture.h"
#include "playback/xdatapack.h"
#include "tests/support/sim_world.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

// The same uid names the simulated camera and the device added to the store, so the client logs
// into that camera.
const char* const kUid = "SHOW-100001-SIM";

class ReplayWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-replay-window-XXXXXX";
        m_root = mkdtemp(pattern);
        // Config and state paths point into the temp root, so the window's saved settings stay
        // inside it and are removed in TearDown.
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        setUiLanguage(UiLanguage::English);
        m_world = std::make_unique<SimWorld>();
        // The card holds four recordings on 2026-03-14, each as date-time-seconds-type. The
        // 09:30:00 one lasts 600 seconds, which the page later shows as 0:10:00.
        m_cams = m_world->startCameras(
            {"--camera", std::string("uid=") + kUid +
                             ",password=pw,name=Front door,recordings=20260314-071500-300-plan;"
                             "20260314-081230-60-alarm;20260314-093000-600-plan;20260314-180000-300-plan"});
        ASSERT_GT(m_cams, 0);
        m_store.initConfig();
        m_store.setRecordSettings((m_root / "PelRec").c_str(), 1800);
        DeviceIdentity id = MakeIdentity(kUid, "Front door", "pw");
        m_store.addDev(id);
        LocalPlayback::SetInstanceArguments({"--aout=dummy", "--no-video-title-show"});
        m_window = std::make_unique<CTessaryDlg>(m_store);
        ASSERT_TRUE(m_window->OnInitDialog());
        m_window->show();
        // Every test starts only after the login has succeeded, with loginResult 0, waiting up to
        // 15 seconds.
        ASSERT_TRUE(waitFor([&] { return m_store.device(0)->loginResult == 0; }, 15000ms));
    }
    // The window is closed and destroyed before the simulated world, so the client is gone before
    // its cameras are torn down.
    void TearDown() override {
        if (m_window) m_window->OnClose();
        m_window.reset();
        m_world.reset();
        fs::remove_all(m_root);
    }
    RePlay& page() { return *m_window->playbackPage(); }
    // grabWindow(0) reads the whole X screen, so native libvlc output in the display also appears
    // in the picture.
    QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
    // Maps the display's top-left corner to screen coordinates and grabs only that rectangle.
    QImage displayOnScreen() {
        QWidget* display = page().Control(RePlay::IDC_DISPLAY);
        const QPoint at = display->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), display->width(), display->height())
            .toImage();
    }
    void keep(const QImage& shot, const char* name) {
        fs::create_directories(SCREENSHOT_DIR);
        shot.save(QString::fromStdString(std::string(SCREENSHOT_DIR) + "/" + name));
    }
    // Counts command events on channel 0 with the given code. The trailing comma in the key keeps
    // code 1 from also matching codes such as 16.
    int count(int code) {
        const std::string key = "\"event\":\"command\",\"channel\":0,\"code\":" + std::to_string(code) + ",";
        int n = 0;
        for (const std::string& line : m_world->events(m_cams))
            n += line.find(key) != std::string::npos;
        return n;
    }

    fs::path m_root;
    std::unique_ptr<SimWorld> m_world;
    pid_t m_cams = -1;
    ClientInfo m_store;
    std::unique_ptr<CTessaryDlg> m_window;
};

} // namespace

TEST_F(ReplayWindow, CardDayListedAndPlayedThenLiveResumes) {
    ASSERT_EQ(m_window->livePage()->OpenAV(0, 2), 0);
    ASSERT_TRUE(waitFor([&] { return m_store.device(0)->player >= 0; }));
    // The number of 0x0001 commands before leaving live view; a later count above this means live
    // was asked for again.
    const int liveStarts = count(0x0001);

    m_window->OnReplay();
    EXPECT_TRUE(waitFor([&] { return count(0x0003) >= 1; })) << "live stopped while on REPLAY";
    EXPECT_TRUE(page().isVisible());
    EXPECT_FALSE(m_window->livePage()->isVisible());
    page().Calendar()->SetDate(2026, 3, 14);
    page().OnSearch();
    // The card search runs over the network in steps, so the test waits up to ten seconds for it
    // to finish.
    ASSERT_TRUE(waitFor([&] { return searchDone(page()); }, 10000ms));
    ASSERT_EQ(rowTexts(page()), (std::vector<std::string>{"2026/03/14 18:00:00", "2026/03/14 09:30:00",
                                                          "2026/03/14 08:12:30", "2026/03/14 07:15:00"}));
    page().RecordList()->setCurrentItem(page().RecordList()->topLevelItem(1));
    keep(screen(), "replay-card-list.png");

    page().OnRecordActivated(page().RecordList()->topLevelItem(1));
    std::optional<uint32_t> frame;
    // Passes only once a frame number above 50 is read from the display's picture on screen, so
    // the video has been running for a while.
    ASSERT_TRUE(waitFor([&] { return (frame = readFrameNumber(displayOnScreen(), 720)) && *frame > 50; }))
        << "no picture of the recording on screen";
    EXPECT_EQ(labelText(page(), RePlay::IDC_DURATION_LABEL), "0:10:00");
    keep(screen(), "replay-card-playing.png");

    // PREVIEW: the device is told to stop, the list is emptied and the
    // live video that was open starts again.
    m_window->OnPreview();
    // Leaving REPLAY clears remote playback at once: it is no longer playing and the handle is -1.
    EXPECT_FALSE(page().RemotePlaying());
    EXPECT_EQ(page().PlayerHandle(), -1);
    EXPECT_EQ(page().RecordList()->topLevelItemCount(), 0);
    EXPECT_TRUE(waitFor([&] { return count(0x0001) > liveStarts; })) << "live not started again";
    EXPECT_TRUE(waitFor([&] { return m_store.device(0)->liveOn.load(); }));
    EXPECT_TRUE(m_window->livePage()->isVisible());
}

TEST_F(ReplayWindow, LocalFilePlaysInTheDisplayArea) {
    // The clip goes under the store's record folder, the device name and the date, so the local
    // search for 2026-03-14 lists one row at 10:15:00.
    const fs::path folder = m_root / "PelRec" / "Front door" / "20260314";
    fs::create_directories(folder);
    const std::string clip = (folder / "101500.avi").string();
    ASSERT_EQ(
        std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=3 -f lavfi "
                     "-i sine=frequency=440:sample_rate=8000:duration=3 -c:v libx264 -pix_fmt yuv420p "
                     "-preset veryfast -vtag X264 -c:a pcm_s16le -ar 8000 -ac 1 -shortest '" +
                     clip + "'")
                        .c_str()),
        0);
    m_window->OnReplay();
    static_cast<QComboBox*>(page().Control(RePlay::IDC_FILE_TYPE))->setCurrentIndex(1);
    page().OnFileTypeChanged(1);
    page().Calendar()->SetDate(2026, 3, 14);
    page().OnSearch();
    ASSERT_EQ(rowTexts(page()), std::vector<std::string>{"2026/03/14 10:15:00"});
    page().OnRecordActivated(page().RecordList()->topLevelItem(0));
    // testsrc is colourful: count pixels that are clearly not grey.
    const auto colourful = [&] {
        const QImage shot = displayOnScreen().convertToFormat(QImage::Format_RGB32);
        int coloured = 0;
        // Every eighth pixel is sampled in each direction. A sample counts when its highest and
        // lowest channels differ by more than 80, and over 100 such samples means video is shown.
        for (int y = 0; y < shot.height(); y += 8)
            for (int x = 0; x < shot.width(); x += 8) {
                const QColor c = shot.pixelColor(x, y);
                coloured +=
                    std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
            }
        return coloured > 100;
    };
    ASSERT_TRUE(waitFor(colourful, 4000ms)) << "no libvlc picture on screen";
    keep(screen(), "replay-local-playing.png");
    // The 3-second clip ends by itself, and libvlc must be released within five seconds.
    EXPECT_TRUE(waitFor([&] { return !page().Local().hasInstance(); }, 5000ms)) << "not released at the end";
}
