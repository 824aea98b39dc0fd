// Talk-back end to end: the live page's pane menu, the talk-back path, a
// microphone fed by the test through a paced sound server, the engine and
// real p2pserver and camsim processes on loopback. What a camera received on
// the talk-back channel is read back from its events log and compared with
// the A-law encoding of what was spoken.
#include "app/strings.h"
#include "audrel/tests/audio_test_env.h"
#include "audrel/tests/pulse_server.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/user_prompts.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "talkback/g711.h"
#include "talkback/talk_back.h"
#include "talkback/tests/microphone_feed.h"
#include "tests/support/config_root.h"
#include "tests/support/gui_wait.h"
#include "tests/support/world_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8000ms) {
    return test::waitFor(condition, limit);
}

std::string uid(const char* tag) {
    return std::string(tag) + "-100001-SIM";
}

std::string hex(const uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (line[at] == '"') {
        ++at;
        return line.substr(at, line.find('"', at) - at);
    }
    return line.substr(at, line.find_first_of(",}", at) - at);
}

// One block a camera received on the talk-back channel.
struct TalkPacket {
    std::string payloadHex;
    std::string detail;
    uint32_t length = 0;
    uint32_t tick = 0;
};

class TalkBackEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { m_root = test::FreshConfigRoot("talk-e2e"); }
    void TearDown() override {
        m_talk.reset();
        if (m_page) m_page->CloseAllPlayers();
        m_engine.reset();
        m_page.reset();
        for (const DevicePtr& d : m_store.devices())
            closeSession(*d);
        if (m_cams > 0) test::World().stopCameras(m_cams);
        m_server.reset();
        std::filesystem::remove_all(m_root);
    }

    // The paced sound server as the microphone.
    void useMicrophone() {
        if (!audrel::test::PulseServer::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
        m_server = std::make_unique<audrel::test::PulseServer>((m_root / "pulse").string());
        ASSERT_TRUE(m_server->Running());
        m_server->UseAsDefaultDevice();
    }
    // Cameras in one camsim, each in the list and logged in, each live in
    // its own pane; the talk-back path installed in the page.
    void start(const std::vector<std::string>& cameras) {
        std::vector<std::string> args;
        for (const std::string& c : cameras) {
            args.push_back("--camera");
            args.push_back("uid=" + c + ",password=pw");
        }
        m_cams = test::World().startCameras(args);
        ASSERT_GT(m_cams, 0);
        for (const std::string& c : cameras) {
            DeviceIdentity id = MakeIdentity(c.substr(0, c.find(',')).c_str(), "Gate", "pw");
            m_store.addDev(id);
        }
        m_page = std::make_unique<LiveAv>(m_store);
        m_page->resize(1280, 900);
        m_page->show();
        m_page->OnCommand(kIdFourWindows);
        m_talk = std::make_unique<TalkBack>(m_store, *m_page);
        LiveActions actions;
        m_talk->Install(actions);
        m_page->SetLiveActions(std::move(actions));
        m_engine = std::make_unique<DeviceEngine>(m_store, test::FastSessionTiming());
        m_engine->start();
        for (int i = 0; i < int(cameras.size()); ++i) {
            ASSERT_TRUE(waitFor([&] { return dev(i).loginResult == 0; }));
            ASSERT_EQ(m_page->OpenAV(i, kQualitySD), 0);
        }
    }
    DeviceRecord& dev(int i) { return *m_store.device(i); }
    bool talking(int i) { return m_page->Pane(dev(i).paneIndex)->Talking(); }

    std::vector<std::string> events(const std::string& kind, int code = -1) {
        std::vector<std::string> out;
        for (const std::string& line : test::World().events(m_cams))
            if (field(line, "event") == kind && (code < 0 || field(line, "code") == std::to_string(code)))
                out.push_back(line);
        return out;
    }
    std::vector<TalkPacket> talkPackets() {
        std::vector<TalkPacket> out;
        for (const std::string& line : events("talk")) {
            TalkPacket p;
            p.payloadHex = field(line, "payload");
            p.detail = field(line, "detail");
            std::sscanf(p.detail.c_str(), "length=%u tick=%u", &p.length, &p.tick);
            out.push_back(p);
        }
        return out;
    }

    std::filesystem::path m_root;
    std::unique_ptr<audrel::test::PulseServer> m_server;
    ClientInfo m_store;
    std::unique_ptr<LiveAv> m_page;
    std::unique_ptr<TalkBack> m_talk;
    std::unique_ptr<DeviceEngine> m_engine;
    pid_t m_cams = -1;
};

} // namespace

TEST_F(TalkBackEndToEnd, SpeechReachesTheCameraAsALawAndWaitsWhileThePlaybackPageIsShown) {
    useMicrophone();
    if (IsSkipped()) return;
    start({uid("TALK")});
    m_page->RunPaneCommand(0, kStrOpenIntercom);
    ASSERT_TRUE(waitFor([&] { return dev(0).talkOn.load(); }));
    ASSERT_NE(m_talk->Capture(), nullptr);
    EXPECT_TRUE(waitFor([&] { return talking(0); }, 1000ms)) << "no talk-back indicator in the caption";
    EXPECT_TRUE(TakeRecordedPrompts().empty());

    test::MicrophoneFeed mic((m_root / "pulse/mic.fifo").string());
    ASSERT_TRUE(mic.Opened());
    const auto pcm = test::KnownPcm(50); // two seconds
    mic.Speak(pcm);
    ASSERT_TRUE(waitFor([&] { return talkPackets().size() >= 50; }));
    std::vector<uint8_t> alaw(pcm.size() / 2);
    G711Encode(reinterpret_cast<const int16_t*>(pcm.data()), alaw.data(), int(pcm.size()), 0);

    std::vector<TalkPacket> packets = talkPackets();
    ASSERT_EQ(packets.size(), 50u);
    std::string received;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].payloadHex.size(), 640u);
        EXPECT_EQ(packets[i].detail.find("length=320 tick="), 0u) << packets[i].detail;
        if (i > 0) EXPECT_GE(packets[i].tick, packets[i - 1].tick);
        received += packets[i].payloadHex;
    }
    EXPECT_EQ(received, hex(alaw.data(), alaw.size()));
    EXPECT_GE(packets.back().tick - packets.front().tick, 1500u) << "not sent at the microphone's pace";

    // The playback page: the camera is told to stop, the microphone still
    // runs, nothing is sent.
    const CDXCatutre* capture = m_talk->Capture();
    m_page->PauseAllLive();
    EXPECT_TRUE(waitFor([&] { return events("command", 7).size() == 1; }));
    mic.Speak(test::KnownPcm(10, 2));
    mic.Finish();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(talkPackets().size(), 50u);
    EXPECT_TRUE(dev(0).talkOn);

    // Back to the live page: the start command again, the same capture.
    m_page->ResumeAllLive();
    EXPECT_TRUE(waitFor([&] { return events("command", 6).size() == 2; }));
    EXPECT_EQ(m_talk->Capture(), capture);
    mic.Speak(test::KnownPcm(5, 3));
    EXPECT_TRUE(waitFor([&] { return talkPackets().size() >= 55; }));

    // "Stop interom": capture released, stop command, flag and indicator off.
    m_page->RunPaneCommand(0, kStrStopIntercom);
    EXPECT_EQ(m_talk->Capture(), nullptr);
    EXPECT_FALSE(dev(0).talkOn);
    EXPECT_TRUE(waitFor([&] { return events("command", 7).size() == 2 && !talking(0); }));
}

TEST_F(TalkBackEndToEnd, WithoutAMicrophoneTheCameraIsStillAskedAndTalkMovesToTheNextCamera) {
    audrel::test::UseNoDevice();
    start({uid("TKA"), uid("TKB") + ",talk_busy=1", uid("TKC")});
    m_page->RunPaneCommand(0, kStrOpenIntercom);
    std::vector<RecordedPrompt> prompts;
    const auto collect = [&](std::size_t count) {
        return waitFor([&] {
            for (const RecordedPrompt& p : TakeRecordedPrompts())
                prompts.push_back(p);
            return prompts.size() >= count;
        });
    };
    ASSERT_TRUE(waitFor([&] { return dev(0).talkOn.load(); }));
    ASSERT_TRUE(collect(1));
    EXPECT_EQ(prompts[0].text, "没有检测音频输入设备，请安装驱动");
    EXPECT_EQ(prompts[0].caption, "error");
    EXPECT_FALSE(m_talk->Capture()->ThreadRunning());

    // A busy camera: the first one's talk ends first, the busy one says so.
    m_page->RunPaneCommand(1, kStrOpenIntercom);
    EXPECT_FALSE(dev(0).talkOn) << "cleared before the reply";
    ASSERT_TRUE(collect(3));
    EXPECT_EQ(std::count_if(prompts.begin(), prompts.end(),
                            [](const RecordedPrompt& p) {
                                return p.text == "Device is busy,please have a try later.";
                            }),
              1);
    EXPECT_FALSE(dev(1).talkOn);

    // A free camera takes over: stop to the talking one before the start.
    m_page->RunPaneCommand(2, kStrOpenIntercom);
    ASSERT_TRUE(waitFor([&] { return dev(2).talkOn.load(); }));
    // Each camera has its own session, so the camera side sees A's stop and
    // B's start in either order, and A's stop may be logged after C's start
    // was answered; C's start follows B's reply, so it comes after B's start.
    std::vector<std::string> order;
    waitFor([&] {
        order.clear();
        for (const std::string& line : events("command"))
            if (field(line, "code") == "6" || field(line, "code") == "7")
                order.push_back(field(line, "camera").substr(0, 3) + field(line, "code"));
        return order.size() >= 4;
    });
    const auto position = [&](const std::string& item) {
        return std::find(order.begin(), order.end(), item) - order.begin();
    };
    ASSERT_EQ(order.size(), 4u);
    EXPECT_LT(position("TKA6"), position("TKA7"));
    EXPECT_LT(position("TKA6"), position("TKB6"));
    EXPECT_LT(position("TKB6"), position("TKC6"));
}

TEST_F(TalkBackEndToEnd, AMicrophoneThatDiesOrACameraThatDiesEndsTalkCleanly) {
    useMicrophone();
    if (IsSkipped()) return;
    start({uid("TKD")});
    m_page->RunPaneCommand(0, kStrOpenIntercom);
    ASSERT_TRUE(waitFor([&] { return dev(0).talkOn.load(); }));
    test::MicrophoneFeed mic((m_root / "pulse/mic.fifo").string());
    mic.Speak(test::KnownPcm(10));
    ASSERT_TRUE(waitFor([&] { return talkPackets().size() >= 3; }));

    // The microphone goes away: talk-back ends at the camera.
    pid_t server = 0;
    std::ifstream(m_root / "pulse/pid") >> server;
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    EXPECT_TRUE(waitFor([&] { return m_talk->Capture() == nullptr; }, 5000ms));
    EXPECT_FALSE(dev(0).talkOn);
    EXPECT_TRUE(waitFor([&] { return events("command", 7).size() == 1 && !talking(0); }));

    // Talk again without a working microphone; then the camera dies.
    TakeRecordedPrompts();
    m_page->RunPaneCommand(0, kStrOpenIntercom);
    ASSERT_TRUE(waitFor([&] { return dev(0).talkOn.load(); }));
    EXPECT_TRUE(waitFor([&] { return TakeRecordedPrompts().size() == 1; }))
        << "the capture's failure is shown";
    test::World().stopCameras(m_cams);
    m_cams = -1;
    EXPECT_TRUE(waitFor([&] { return !dev(0).talkOn; }, 10000ms));
    // The microphone is not left open for nobody.
    EXPECT_TRUE(waitFor([&] { return m_talk->Capture() == nullptr; }, 7000ms));
}

namespace {

// A message box during which the main window closes: the talk-back path goes
// away while its box is up.
class ClosingPrompts : public UserPrompts {
  public:
    explicit ClosingPrompts(std::function<void()> close) : m_close(std::move(close)) {}
    void showMessage(const std::string& text, const std::string&) override {
        shown.push_back(text);
        if (m_close) std::exchange(m_close, nullptr)();
    }
    void openFirstPasswordDialog(int) override {}
    std::vector<std::string> shown;

  private:
    std::function<void()> m_close;
};

} // namespace

TEST_F(TalkBackEndToEnd, TheWindowClosingWhileTheNoMicrophoneBoxIsUpLeavesNothingBehind) {
    audrel::test::UseNoDevice();
    start({uid("TKE")});
    ClosingPrompts prompts([&] { m_talk.reset(); });
    SetUserPrompts(&prompts);
    m_page->RunPaneCommand(0, kStrOpenIntercom);
    waitFor([&] { return !prompts.shown.empty() && dev(0).talkOn; }, 3000ms);
    SetUserPrompts(nullptr);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0], "没有检测音频输入设备，请安装驱动");
    EXPECT_EQ(m_talk, nullptr);
}
