// Recording through the real live page against a camsim camera: the pane
// menu's Start record, segments cut at key frames while the picture plays,
// Stop record; the files read back with ffprobe and ffmpeg.
#include "app/strings.h"
#include "avi_probe.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/user_prompts.h"
#include "live/liveav.h"
#include "record/record_step.h"
#include "tests/support/gui_wait.h"
#include "tests/support/world_environment.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace pelorin;
using namespace pelorin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool enabled(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id) return a->isEnabled();
    return false;
}

// Chunks of a stream ("00dc" video) found by walking the file's sample list
// from the first sample to the end of the file, whatever its headers say.
long chunksInFile(const std::string& path, const char* id) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    long n = 0;
    for (std::size_t at = 2048; at + 8 <= b.size();) {
        const uint32_t size = uint8_t(b[at + 4]) | uint8_t(b[at + 5]) << 8 | uint8_t(b[at + 6]) << 16 |
                              uint32_t(uint8_t(b[at + 7])) << 24;
        if (b.compare(at, 4, "idx1") == 0) break;
        if (b.compare(at, 4, id) == 0) ++n;
        at += 8 + size + (size & 1);
    }
    return n;
}

} // namespace

TEST(RecordEndToEnd, StartRecordInThePaneMenuRecordsEveryFrameIntoSegmentsUntilStopRecord) {
    char pattern[] = "/tmp/pelorin-record-e2e-XXXXXX";
    const std::string root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setUiLanguage(UiLanguage::English);
    const std::string uid = "RECD-100001-SIM";
    const pid_t cams = World().startCameras({"--camera", "uid=" + uid + ",password=pw,name=cam"});
    ASSERT_GT(cams, 0);

    ClientInfo store;
    store.setRecordSettings((root + "/rec").c_str(), 2);
    DeviceIdentity id = MakeIdentity(uid.c_str(), "Porch", "pw");
    store.addDev(id);
    {
        LiveAv page(store);
        page.resize(1280, 900);
        page.show();
        QMenu* before = page.BuildPaneMenu(0);
        EXPECT_FALSE(enabled(before, kStrStartRecord)); // nothing records yet
        delete before;
        LiveActions actions;
        InstallRecording(actions, store);
        page.SetLiveActions(actions);
        QMenu* menu = page.BuildPaneMenu(0);
        EXPECT_TRUE(enabled(menu, kStrStartRecord));
        EXPECT_FALSE(enabled(menu, kStrStopRecord)) << "nothing to stop";
        delete menu;

        DeviceEngine engine(store, FastSessionTiming());
        engine.start();
        DeviceRecord& dev = *store.device(0);
        ASSERT_TRUE(waitFor([&] { return dev.loginResult == 0; }, 10s));
        ASSERT_EQ(page.OpenAV(0, kQualitySD), 0);
        ASSERT_TRUE(waitFor([&] { return dev.player >= 0; }, 10s));

        page.RunPaneCommand(0, kStrStartRecord);
        EXPECT_EQ(dev.treeIcon, 3);
        menu = page.BuildPaneMenu(0);
        EXPECT_FALSE(enabled(menu, kStrStartRecord)) << "already recording";
        EXPECT_TRUE(enabled(menu, kStrStopRecord));
        delete menu;
        ASSERT_TRUE(waitFor([&] { return dev.recording.load(); }, 5s));
        waitFor([] { return false; }, 9500ms); // segments of a little over 2 s, cut at key frames
        page.RunPaneCommand(0, kStrStopRecord);
        // The receive thread closes the segment under recorderLock; look under it too.
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(dev.recorderLock);
                return !dev.recording && !dev.recorder;
            },
            5s));
        page.CloseAV(0);
        page.CloseAllPlayers();
    }
    for (const DevicePtr& d : store.devices())
        closeSession(*d);
    World().stopCameras(cams);

    const std::vector<std::string> files = FilesBelow(root + "/rec");
    ASSERT_GE(files.size(), 2u);
    const std::regex name(".*/rec/Porch/20[0-9]{6}/[0-9]{6}\\.avi");
    std::vector<uint32_t> numbers;
    for (const std::string& f : files) {
        EXPECT_TRUE(std::regex_match(f, name)) << f;
        const AviProbe p = ProbeAvi(f);
        EXPECT_EQ(p.videoCodec, "h264") << p.text;
        EXPECT_EQ(p.videoTag, "X264");
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 360);
        EXPECT_EQ(p.audioCodec, "pcm_s16le");
        EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K") << f;
        // camsim sends 20 ms of sound per 40 ms picture: the lengths agree.
        EXPECT_NEAR(p.audioSeconds, p.videoFrames * 0.04, 0.3) << f;
        EXPECT_NEAR(p.videoSeconds, p.videoFrames * 0.04, 0.01) << f;
        const std::vector<uint32_t> n = DecodedFrameNumbers(f, 640, 360);
        EXPECT_EQ(long(n.size()), p.videoFrames);
        // Each segment starts at a key frame: camsim sends one every 50 frames.
        ASSERT_FALSE(n.empty());
        EXPECT_EQ((n.front() - 1) % 50, 0u) << f << " starts at frame " << n.front();
        numbers.insert(numbers.end(), n.begin(), n.end());
    }
    // No frame lost from the first key frame to the last frame recorded.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "at " << i;
    EXPECT_GE(numbers.size(), 150u);
    if (!getenv("KEEP")) fs::remove_all(root);
}

// The viewer is killed while it records: the closed segments are whole, and
// the open one gives back every frame that reached the disk.
TEST(RecordEndToEnd, AViewerKilledWhileRecordingLeavesEveryFrameReadable) {
    char pattern[] = "/tmp/pelorin-record-kill-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string uid = "RECK-100001-SIM";
    const pid_t cams = World().startCameras({"--camera", "uid=" + uid + ",password=pw,name=cam"});
    ASSERT_GT(cams, 0);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const std::string program = programDir() + "/recording_viewer";
    const std::string server = World().serverString(0), rec = root + "/rec";
    char* argv[] = {const_cast<char*>(program.c_str()),
                    const_cast<char*>(server.c_str()),
                    const_cast<char*>(uid.c_str()),
                    const_cast<char*>(rec.c_str()),
                    const_cast<char*>("2"),
                    nullptr};
    pid_t viewer = -1;
    ASSERT_EQ(posix_spawn(&viewer, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Two closed segments and a second of the third.
    const bool third = waitFor([&] { return FilesBelow(rec).size() >= 3; }, 30s);
    std::this_thread::sleep_for(1s);
    ::kill(viewer, SIGKILL);
    int status = 0;
    ::waitpid(viewer, &status, 0);
    World().stopCameras(cams);
    ASSERT_TRUE(third);
    EXPECT_TRUE(WIFSIGNALED(status));

    const std::vector<std::string> files = FilesBelow(rec);
    std::vector<uint32_t> numbers;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const AviProbe p = ProbeAvi(files[i]);
        const long written = chunksInFile(files[i], "00dc");
        EXPECT_EQ(p.videoCodec, "h264") << p.text;
        EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K") << files[i];
        EXPECT_EQ(p.videoFrames, written) << files[i];
        const std::vector<uint32_t> n = DecodedFrameNumbers(files[i], 640, 360);
        EXPECT_EQ(long(n.size()), written) << files[i];
        numbers.insert(numbers.end(), n.begin(), n.end());
        if (i + 1 == files.size())
            std::printf("open segment after SIGKILL: ffprobe reads %ld of the %ld video frames in the file, "
                        "%.2f s of sound\n",
                        p.videoFrames, written, p.audioSeconds);
    }
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "at " << i;
    if (!getenv("KEEP")) fs::remove_all(root);
}
