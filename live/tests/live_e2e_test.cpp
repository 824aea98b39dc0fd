// The live page against real processes: a p2pserver and camsim cameras on
// loopback, the engine's threads, the player painting into the panes.
// What reached a camera is read back from its events log; what the user
// sees is read back from the pane: camsim draws the frame number as a row
// of black and white blocks.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/user_prompts.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "tests/support/config_root.h"
#include "tests/support/gui_wait.h"
#include "tests/support/world_environment.h"
#include "ui/gdipbutton.h"

#include <MMPlayer.h>
#include <P2P_API.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace pelorin;
using pelorin::test::waitFor;
using namespace std::chrono_literals;

namespace {

// The frame number camsim draws, read from the pane; the player stretches
// the picture over the video area.
std::optional<uint32_t> readNumber(QWidget* video, int streamHeight) {
    return test::readFrameNumber(video->grab().toImage(), streamHeight);
}

std::string uid(const char* tag) {
    return std::string(tag) + "-100001-SIM";
}

class LiveEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { m_root = test::FreshConfigRoot("live-e2e"); }
    void TearDown() override {
        if (m_page) m_page->CloseAllPlayers();
        m_engine.reset();
        m_page.reset();
        for (const DevicePtr& d : m_store.devices())
            closeSession(*d);
        if (m_cams > 0) test::World().stopCameras(m_cams);
        std::filesystem::remove_all(m_root);
    }
    // One camera, in the list and running, logged in; the page in 4 windows.
    void start(const std::string& cameraUid) {
        m_args = {"--camera", "uid=" + cameraUid + ",password=pw,name=" + cameraUid};
        m_cams = test::World().startCameras(m_args);
        ASSERT_GT(m_cams, 0);
        DeviceIdentity id = MakeIdentity(cameraUid.c_str(), "Porch", "pw");
        m_store.addDev(id);
        m_page = std::make_unique<LiveAv>(m_store);
        m_page->resize(1280, 900);
        m_page->show();
        m_page->OnCommand(kIdFourWindows);
        m_engine = std::make_unique<DeviceEngine>(m_store, test::FastSessionTiming());
        m_engine->start();
        ASSERT_TRUE(waitFor([&] { return dev().loginResult == 0; }));
    }
    DeviceRecord& dev() { return *m_store.device(0); }
    QWidget* video(int pane) { return m_page->Pane(pane)->VideoWindow(); }
    // Waits until the pane shows a frame number after `after`.
    std::optional<uint32_t> pictureAfter(int pane, int streamHeight, std::optional<uint32_t> after = {},
                                         std::chrono::milliseconds limit = 8000ms) {
        std::optional<uint32_t> seen;
        waitFor(
            [&] {
                seen = readNumber(video(pane), streamHeight);
                return seen && (!after || *seen > *after);
            },
            limit);
        return seen && (!after || *seen > *after) ? seen : std::nullopt;
    }
    // Payloads (hex) of the commands with `code` the camera received.
    std::vector<std::string> commands(int code) {
        std::vector<std::string> out;
        const std::string key = "\"event\":\"command\",\"channel\":0,\"code\":" + std::to_string(code) + ",";
        for (const std::string& line : test::World().events(m_cams)) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::size_t p = line.find("\"payload\":\"", at) + 11;
            out.push_back(line.substr(p, line.find('"', p) - p));
        }
        return out;
    }
    struct Command {
        int code;
        double time; // seconds, camsim's clock
        std::string payload;
    };
    // Every command the camera received, in order.
    std::vector<Command> commandLog() {
        std::vector<Command> out;
        const std::string key = "\"event\":\"command\",\"channel\":0,\"code\":";
        for (const std::string& line : test::World().events(m_cams)) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::size_t p = line.find("\"payload\":\"", at) + 11;
            out.push_back({std::stoi(line.substr(at + key.size())),
                           std::stod(line.substr(line.find(':') + 1)),
                           line.substr(p, line.find('"', p) - p)});
        }
        return out;
    }

    std::filesystem::path m_root;
    ClientInfo m_store;
    std::unique_ptr<LiveAv> m_page;
    std::unique_ptr<DeviceEngine> m_engine;
    std::vector<std::string> m_args;
    pid_t m_cams = -1;
};

} // namespace

TEST_F(LiveEndToEnd, OpenShowsThePictureSwitchesQualitySteersAndCloses) {
    start(uid("LIVE"));
    ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0);
    EXPECT_EQ(dev().paneIndex, 0);
    EXPECT_EQ(m_page->Pane(0)->Caption(), "01   Porch");
    EXPECT_EQ(dev().treeIcon, 2);
    const auto first = pictureAfter(0, 360);
    ASSERT_TRUE(first) << "no picture in pane 1";
    EXPECT_TRUE(pictureAfter(0, 360, first)) << "the picture does not move on";
    EXPECT_EQ(dev().videoWidth, 640);

    // HD: the stream restarts in the same pane at the camera's HD size.
    ASSERT_EQ(m_page->OpenAV(0, kQualityHD), 0);
    ASSERT_TRUE(waitFor([&] { return dev().videoWidth == 1280 && dev().player != -1; }));
    EXPECT_EQ(dev().paneIndex, 0);
    EXPECT_TRUE(pictureAfter(0, 720));
    const std::vector<std::string> starts = commands(1);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "0200000002000000000000000100000000000000");
    EXPECT_EQ(starts[1], "0100000002000000000000000100000000000000");
    // The switch: stop, the second stop after a pause, the start after
    // another pause once the stop has ended.
    std::vector<Command> sequence = commandLog();
    std::erase_if(sequence, [](const Command& m) { return m.code != 1 && m.code != 3 && m.code != 5; });
    ASSERT_EQ(sequence.size(), 4u);
    EXPECT_EQ(sequence[1].code, 3);
    EXPECT_EQ(sequence[2].code, 5);
    EXPECT_EQ(sequence[3].code, 1);
    EXPECT_GE(sequence[2].time - sequence[1].time, 0.09);
    EXPECT_GE(sequence[3].time - sequence[2].time, 0.09);

    // Pan/tilt: one 8-byte command per press, none for another button.
    for (int id : {kIdPtzLeft, kIdPtzUp, kIdPtzRight, kIdPtzDown, kIdAudio})
        m_page->OnPtzDown(id);
    ASSERT_TRUE(waitFor([&] { return commands(0x1001).size() >= 4; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(commands(0x1001), (std::vector<std::string>{"0605000000000000", "0205000000000000",
                                                          "0305000000000000", "0105000000000000"}));

    // Close without a stop reply: the call returns at once, the pane's
    // caption and the tree icon change at once, and after about a second of
    // waiting off the GUI thread the stream is stopped locally.
    ASSERT_TRUE(test::World().control(m_cams, uid("LIVE") + " withhold 3;5"));
    std::this_thread::sleep_for(300ms); // the camera applies it on its own thread
    const auto before = std::chrono::steady_clock::now();
    m_page->CloseAV(0);
    EXPECT_LE(std::chrono::steady_clock::now() - before, 100ms) << "the close held the GUI thread";
    EXPECT_EQ(m_page->Pane(0)->Caption(), "01");
    EXPECT_EQ(dev().treeIcon, 1);
    ASSERT_TRUE(waitFor([&] { return !m_page->StreamStopping(0); }, 3000ms));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 1000ms);
    EXPECT_LE(took, 1600ms);
    EXPECT_FALSE(dev().liveOn) << "stopped locally although the camera never answered";
    EXPECT_FALSE(dev().avThreadRun);
    EXPECT_FALSE(dev().avThread.joinable());
    EXPECT_EQ(dev().player, -1);
    EXPECT_EQ(dev().paneIndex, 0);
    EXPECT_EQ(commands(3).size(), 2u); // the quality switch and the close
    EXPECT_GE(commands(5).size(), 1u);
}

TEST_F(LiveEndToEnd, AfterTheCameraRestartsThePictureReturnsToItsPane) {
    start(uid("RSTR"));
    m_page->OnLButtonUp(m_page->PaneRect(2).center()); // select pane 3
    ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0);
    ASSERT_EQ(dev().paneIndex, 2);
    const auto before = pictureAfter(2, 360, 50u); // two seconds in, so a restart shows as a lower number
    ASSERT_TRUE(before);

    test::World().stopCameras(m_cams);
    m_cams = test::World().startCameras(m_args);
    ASSERT_GT(m_cams, 0);
    // The restarted camera counts from the start again: a picture with a
    // number below the last one seen comes from the new session.
    std::optional<uint32_t> after;
    ASSERT_TRUE(waitFor(
        [&] {
            after = readNumber(video(2), 360);
            return after && *after < *before;
        },
        15000ms));
    // Gaps are counted against the new session's numbers, not the old ones.
    EXPECT_LE(dev().lastVideoSeq, int32_t(*after) + 12);
    EXPECT_TRUE(pictureAfter(2, 360, after)) << "the new picture does not move on";
    EXPECT_EQ(dev().paneIndex, 2);
    EXPECT_EQ(m_page->Pane(2)->Caption(), "03   Porch");
    EXPECT_EQ(commands(1).size(), 1u) << "the new session got its own start request";
}

TEST_F(LiveEndToEnd, PauseStopsTheCameraAndResumeBringsThePictureBack) {
    start(uid("PAUS"));
    ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0);
    const auto first = pictureAfter(0, 360);
    ASSERT_TRUE(first);
    m_page->PauseAllLive();
    EXPECT_FALSE(m_page->LiveActive());
    ASSERT_TRUE(waitFor([&] { return !dev().liveOn; }));
    m_page->ResumeAllLive();
    EXPECT_TRUE(waitFor([&] { return dev().liveOn.load(); }));
    EXPECT_TRUE(pictureAfter(0, 360, first));
    // The page goes away with the stream running: its thread is joined.
    m_page.reset();
    EXPECT_FALSE(dev().avThread.joinable());
    EXPECT_EQ(dev().player, -1);
}

// The camera drops while its picture is shown: the pane goes black and keeps
// its caption; closing it then stops locally without a box; the camera's
// return does not bring the closed stream back, and the device can be
// deleted.
TEST_F(LiveEndToEnd, CameraDroppingWhileLiveLeavesAClosablePane) {
    start(uid("DROP"));
    ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0);
    ASSERT_TRUE(pictureAfter(0, 360));
    ASSERT_TRUE(dev().liveOn);

    test::World().stopCameras(m_cams);
    m_cams = -1;
    EXPECT_TRUE(waitFor([&] { return dev().player == -1 && !dev().avThreadRun; }, 10000ms))
        << "the pane still shows the dead stream";
    EXPECT_EQ(m_page->Pane(0)->Caption(), "01   Porch");
    EXPECT_FALSE(readNumber(video(0), 360)) << "the last picture stays frozen";

    TakeRecordedPrompts();
    m_page->CloseAV(0);
    EXPECT_TRUE(TakeRecordedPrompts().empty()) << "boxes about the dead session";
    EXPECT_FALSE(dev().liveOn);
    EXPECT_EQ(m_page->Pane(0)->Caption(), "01");

    m_cams = test::World().startCameras(m_args);
    ASSERT_GT(m_cams, 0);
    const auto loggedInAgain = [&] {
        for (const std::string& line : test::World().events(m_cams))
            if (line.find("\"code\":16,") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(loggedInAgain, 15000ms));
    waitFor([] { return false; }, 1500ms); // the supervisor's re-open would come now
    EXPECT_TRUE(commands(1).empty()) << "the closed stream was started again";
    EXPECT_FALSE(dev().avThreadRun);
    EXPECT_EQ(dev().player, -1);
    EXPECT_EQ(m_page->Pane(0)->Caption(), "01");
    EXPECT_EQ(m_store.delDev(0), 0);
    EXPECT_TRUE(TakeRecordedPrompts().empty());
}

// A stream whose start has been sent but not answered is closed, or its
// device deleted: the stop goes out, and no thread, player or caption stays.
TEST_F(LiveEndToEnd, StreamStillStartingIsClosedByCloseAndDelete) {
    start(uid("STRT"));
    ASSERT_TRUE(test::World().control(m_cams, uid("STRT") + " withhold 1"));
    std::this_thread::sleep_for(300ms);
    struct Case {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"close", [&] { m_page->CloseAV(0); }},
        {"delete",
         [&] {
             m_page->SetConfirm([](const QString&, const QString&) { return true; });
             m_page->RunTreeCommand(0, kStrDeleteDevice);
         }},
    };
    for (const Case& c : cases) {
        const DevicePtr record = m_store.device(0);
        ASSERT_TRUE(record) << c.what;
        const std::size_t stopsBefore = commands(3).size();
        ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0) << c.what;
        ASSERT_TRUE(waitFor([&] { return record->frameCount > 0; })) << c.what << ": frames flow unanswered";
        ASSERT_FALSE(record->liveOn) << c.what;
        c.end();
        EXPECT_TRUE(waitFor([&] { return m_store.indexOf(record.get()) < 0 || !m_page->StreamStopping(0); }))
            << c.what;
        EXPECT_FALSE(record->avThread.joinable()) << c.what;
        waitFor([] { return false; }, 500ms);
        EXPECT_FALSE(record->avThreadRun) << c.what;
        EXPECT_EQ(record->player, -1) << c.what;
        EXPECT_EQ(m_page->Pane(0)->Caption(), "01") << c.what;
        EXPECT_TRUE(waitFor([&] { return commands(3).size() > stopsBefore; }, 2000ms))
            << c.what << ": no stop sent";
    }
    EXPECT_EQ(m_store.devCount(), 0);
}

int liveReceiveThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "live-recv") ++count;
    }
    return count;
}

// While a stream waits for the camera's stop reply (withheld here, so the
// wait lasts its full second), the user switches quality again or re-opens
// it (from the menu or after the pane's close button): every call returns at once, the new start goes out
// only after the stop has ended, the later request wins, and the device never has two receive threads.
TEST_F(LiveEndToEnd, OpeningAgainWhileTheOldStreamStopsStartsAfterTheStop) {
    start(uid("AGAN"));
    ASSERT_TRUE(test::World().control(m_cams, uid("AGAN") + " withhold 3;5"));
    struct Case {
        const char* what;
        std::function<void()> calls;
        bool reopens;
    } cases[] = {
        {"switch twice", [&] { m_page->OpenAV(0, kQualityHD), m_page->OpenAV(0, kQualitySD); }, true},
        {"close and open", [&] { m_page->CloseAV(0), m_page->OpenAV(0, kQualitySD); }, true},
        {"pane close button and open",
         [&] { m_page->Pane(0)->CloseButton()->click(), m_page->OpenAV(0, kQualitySD); }, true},
        {"close, open, close", [&] { m_page->CloseAV(0), m_page->OpenAV(0, kQualitySD), m_page->CloseAV(0); },
         false},
    };
    for (const Case& c : cases) {
        if (!dev().avThreadRun) ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0) << c.what;
        const auto first = pictureAfter(0, 360);
        ASSERT_TRUE(first) << c.what;
        // Frames may show before the start reply is in; only then is there a stop reply to wait for.
        ASSERT_TRUE(waitFor([&] { return dev().liveOn.load(); })) << c.what;
        const std::size_t mark = commandLog().size();
        const auto before = std::chrono::steady_clock::now();
        c.calls();
        EXPECT_LE(std::chrono::steady_clock::now() - before, 100ms)
            << c.what << ": the calls held the GUI thread";
        ASSERT_TRUE(waitFor([&] { return !m_page->StreamStopping(0); }, 4000ms)) << c.what;
        if (c.reopens) {
            EXPECT_TRUE(pictureAfter(0, 360, first)) << c.what << ": no picture after the re-open";
        } else {
            waitFor([] { return false; }, 300ms);
            EXPECT_FALSE(dev().avThreadRun) << c.what;
            EXPECT_EQ(dev().player, -1) << c.what;
            EXPECT_EQ(m_page->Pane(0)->Caption(), "01") << c.what;
        }
        EXPECT_EQ(liveReceiveThreads(), c.reopens ? 1 : 0) << c.what;
        const std::vector<Command> log = commandLog();
        std::vector<Command> sent(log.begin() + std::ptrdiff_t(mark), log.end());
        std::erase_if(sent, [](const Command& m) { return m.code != 1 && m.code != 3 && m.code != 5; });
        ASSERT_EQ(sent.size(), c.reopens ? 3u : 2u) << c.what;
        EXPECT_EQ(sent[0].code, 3) << c.what;
        EXPECT_EQ(sent[1].code, 5) << c.what;
        EXPECT_GE(sent[1].time - sent[0].time, 0.09) << c.what;
        if (c.reopens) {
            EXPECT_EQ(sent[2].code, 1) << c.what;
            EXPECT_EQ(sent[2].payload.substr(0, 8), "02000000") << c.what << ": SD, the later request";
            EXPECT_GE(sent[2].time - sent[1].time, 1.0) << c.what << ": started before the stop had ended";
        }
    }

    // The page goes away while a switch waits for its stop: the stop thread
    // and the receive thread are joined, and the chained start never goes.
    ASSERT_EQ(m_page->OpenAV(0, kQualitySD), 0);
    ASSERT_TRUE(waitFor([&] { return dev().liveOn && dev().player != -1; }));
    ASSERT_EQ(m_page->OpenAV(0, kQualityHD), 0);
    const std::size_t starts = commands(1).size();
    m_page.reset();
    EXPECT_FALSE(dev().avThread.joinable());
    EXPECT_EQ(dev().player, -1);
    EXPECT_EQ(liveReceiveThreads(), 0);
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(commands(1).size(), starts) << "a start after the page had gone";
}
