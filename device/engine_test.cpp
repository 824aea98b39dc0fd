// The engine against real processes: a p2pserver and camsim cameras on
// loopback, reached through the P2P library.
#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/command_dispatch.h"
#include "device/connection.h"
#include "device/device_engine.h"
#include "device/io_ctrl.h"
#include "device/page_hooks.h"
#include "device/user_prompts.h"
#include "tests/support/config_root.h"
#include "tests/support/world_environment.h"

#include <P2P_API.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

// Polls every 5 ms until the deadline, then checks one last time, so a condition that turns true
// just as time runs out still counts.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Hooks are called from engine threads while the test body reads the calls, so every append and
// read holds the mutex.
struct LiveRecorder : LivePageHooks {
    void OpenAVEx(int device, int pane) override {
        std::lock_guard lock(mutex);
        calls.emplace_back(device, pane);
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> calls;
};

// Records only the device, the reply code and the length of each reply or replay frame, not the
// bytes themselves. Entries are taken under the mutex because engine threads append while the test
// reads.
struct PlaybackRecorder : PlaybackPageHooks {
    void OnRecordReply(int device, uint32_t code, const uint8_t*, uint32_t length) override {
        std::lock_guard lock(mutex);
        replies.push_back({device, code, length});
    }
    void OnReplayFrame(int device, const uint8_t*, uint32_t length) override {
        std::lock_guard lock(mutex);
        frames.push_back({device, 0, length});
    }
    struct Entry {
        int device;
        uint32_t code, length;
    };
    std::mutex mutex;
    std::vector<Entry> replies, frames;
};

// Each test gets its own fresh config root and device store. The engine is created only when a
// test calls startEngine, after the test has added its devices.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { m_root = test::FreshConfigRoot("engine"); }
    // The engine is reset first so no supervisor or receive thread is still calling a hook or
    // using a session while the hooks are cleared and the sessions closed.
    void TearDown() override {
        m_engine.reset();
        SetLivePageHooks(nullptr);
        SetPlaybackPageHooks(nullptr);
        for (const DevicePtr& d : m_store.devices()) closeSession(*d);
        std::filesystem::remove_all(m_root);
    }

    // Uses the uid as the display name too. Adding a uid that is already listed is how
    // PasswordEditSendsALoginAtOnce saves a new password for the same device.
    void add(const std::string& uid, const std::string& password) {
        DeviceIdentity id = MakeIdentity(uid.c_str(), uid.c_str(), password.c_str());
        m_store.addDev(id);
    }
    void startEngine(SessionTiming timing = test::FastSessionTiming()) {
        m_engine = std::make_unique<DeviceEngine>(m_store, timing);
        m_engine->start();
    }
    // A loginResult of 0 means logged in; -1 is still waiting and a positive value is refused.
    bool loggedIn(int i) { return m_store.device(i)->loginResult == 0; }

    std::filesystem::path m_root;
    ClientInfo m_store;
    std::unique_ptr<DeviceEngine> m_engine;
};

// Builds names such as "STRT-100001-SIM" for ("STRT", 1). A different tag per test keeps the
// camera event lines of one test apart from another's.
std::string uid(const char* tag, int n) { return std::string(tag) + "-" + std::to_string(100000 + n) + "-SIM"; }

} // namespace

TEST_F(EngineTest, StartupConnectsEveryCameraAndLogsIn) {
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid("STRT", 1) + ",password=pw1",
                                              "--camera", "uid=" + uid("STRT", 2) + ",password=pw2",
                                              "--camera", "uid=" + uid("STRT", 3) + ",password=pw3",
                                              "--camera", "uid=" + uid("STRT", 4) + ",password=907"});
    ASSERT_GT(cams, 0);
    add(uid("STRT", 1), "pw1");
    add(uid("STRT", 2), "pw2");
    add(uid("STRT", 3), "wrong");
    add(uid("STRT", 4), "907");
    startEngine();
    // Waits until each of the four devices has some login result, then checks which ones
    // succeeded.
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 4; ++i)
            if (m_store.device(i)->loginResult == -1) return false;
        return true;
    }));
    EXPECT_TRUE(loggedIn(0));
    EXPECT_TRUE(loggedIn(1));
    EXPECT_GT(m_store.device(2)->loginResult, 0);
    EXPECT_TRUE(loggedIn(3));

    // Wrong password: every later command is refused before it leaves.
    const uint8_t zero[8] = {};
    // Four zero bytes are a stand-alone request here. Both refused sends return -1 without
    // reaching the camera.
    EXPECT_EQ(SendIOCtrl(m_store, 2, IOTYPE_USER_IPCAM_GETSTORAGE_REQ, zero, 4, false), -1);
    // Factory password: only login and set-password may go out.
    EXPECT_EQ(SendIOCtrl(m_store, 3, IOTYPE_USER_IPCAM_GETSTORAGE_REQ, zero, 4, false), -1);
    // Marking the card state wanted makes the supervisor try its own storage query. The camera log
    // is then checked to show that this query was held back as well.
    m_store.device(3)->tfCardState = -1; // the supervisor's query is refused the same way
    std::this_thread::sleep_for(200ms);
    // Only command events logged for the fourth camera are checked. Each must carry code 16, the
    // same code PasswordEditSendsALoginAtOnce counts as a login.
    for (const std::string& line : test::World().events(cams)) {
        if (line.find(uid("STRT", 4)) == std::string::npos || line.find("\"event\":\"command\"") == std::string::npos)
            continue;
        EXPECT_NE(line.find("\"code\":16,"), std::string::npos) << line;
    }
    test::World().stopCameras(cams);
}

namespace {

// Packs each value low byte first: int32s({16}) gives 10 00 00 00 in hex, and -1 gives FF FF FF
// FF.
std::vector<uint8_t> int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return out;
}

// A 64-byte zero-filled block with the old password at offset 0 and the new one at offset 32. Each
// text is copied without its terminator and relies on the zero fill.
std::vector<uint8_t> passwordChange(const char* oldPassword, const char* newPassword) {
    std::vector<uint8_t> out(64, 0);
    std::memcpy(out.data(), oldPassword, std::strlen(oldPassword));
    std::memcpy(out.data() + 32, newPassword, std::strlen(newPassword));
    return out;
}

} // namespace

// Each reply the camera really sends changes the field its row says.
TEST_F(EngineTest, RepliesLandInTheirFields) {
    const pid_t cams = test::World().startCameras(
        {"--camera", "uid=" + uid("DISP", 1) + ",password=pw,record_mode=3,motion=70",
         "--camera", "uid=" + uid("DISP", 2) + ",password=pw,card=0,talk_busy=1"});
    ASSERT_GT(cams, 0);
    add(uid("DISP", 1), "pw");
    add(uid("DISP", 2), "pw");
    PlaybackRecorder playback;
    SetPlaybackPageHooks(&playback);
    startEngine();
    ASSERT_TRUE(waitFor([&] { return loggedIn(0) && loggedIn(1); }));

    // Succeeds when any recorded prompt shows the device-busy text with the "pelorin" caption.
    const auto busyShown = [] {
        for (const RecordedPrompt& p : TakeRecordedPrompts())
            if (p.text == LoadString(kStringDeviceBusy) && p.caption == "pelorin") return true;
        return false;
    };
    // Each row names a request, the device it goes to and the command code and payload. before
    // runs first to set up the record; landed is polled until the reply has changed the expected
    // field.
    struct Row {
        const char* what;
        int device;
        uint32_t code;
        std::vector<uint8_t> payload;
        std::function<void(DeviceRecord&)> before;
        std::function<bool(DeviceRecord&)> landed;
    } rows[] = {
        {"live start SD", 0, IOCTRL_TYPE_LIVE_START_REQ, int32s({2, 2, 0, 1, 0}), nullptr,
         [](DeviceRecord& d) { return d.liveOn && d.videoWidth == 640 && d.videoHeight == 360; }},
        {"live start HD", 0, IOCTRL_TYPE_LIVE_START_REQ, int32s({1, 2, 0, 1, 0}), nullptr,
         [](DeviceRecord& d) { return d.liveOn && d.videoWidth == 1280 && d.videoHeight == 720; }},
        {"live stop", 0, IOCTRL_TYPE_LIVE_STOP_REQ, int32s({0}), nullptr,
         [](DeviceRecord& d) { return !d.liveOn; }},
        {"talk start", 0, IOCTRL_TYPE_TALK_START_REQ, int32s({0, 82, 640, 0}), nullptr,
         [](DeviceRecord& d) { return d.talkOn.load(); }},
        {"talk start busy", 1, IOCTRL_TYPE_TALK_START_REQ, int32s({0, 82, 640, 0}), nullptr,
         [&](DeviceRecord& d) { return !d.talkOn && busyShown(); }},
        {"storage with card", 0, IOTYPE_USER_IPCAM_GETSTORAGE_REQ, int32s({0}),
         [](DeviceRecord& d) { d.tfCardState = 7; }, [](DeviceRecord& d) { return d.tfCardState == 1; }},
        {"storage without card", 1, IOTYPE_USER_IPCAM_GETSTORAGE_REQ, int32s({0}),
         [](DeviceRecord& d) { d.tfCardState = 7; }, [](DeviceRecord& d) { return d.tfCardState == 0; }},
        {"motion", 0, IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, int32s({0, 0}), nullptr,
         [](DeviceRecord& d) { return d.motionSensitivity == 70; }},
        {"record mode", 0, IOTYPE_USER_IPCAM_GETRECORD_REQ, int32s({0, 0}), nullptr,
         [](DeviceRecord& d) { return d.recordMode == 3; }},
        {"record search", 0, IOCTRL_TYPE_RECORD_SEARCH_REQ, std::vector<uint8_t>(24, 0), nullptr,
         [&](DeviceRecord&) {
             std::lock_guard lock(playback.mutex);
             return !playback.replies.empty() && playback.replies.back().code == IOCTRL_TYPE_RECORD_SEARCH_RESP;
         }},
        {"password change accepted", 1, IOTYPE_USER_IPCAM_SETPASSWORD_REQ, passwordChange("pw", "fresh1"),
         [](DeviceRecord& d) { d.setNewPassword("fresh1"); }, [](DeviceRecord& d) { return d.password() == "fresh1"; }},
    };
    // A failed send stops the test at once, because later rows depend on the earlier ones. A field
    // that never lands is reported with the row's name, and the loop goes on.
    for (const Row& row : rows) {
        DeviceRecord& dev = *m_store.device(row.device);
        if (row.before) row.before(dev);
        ASSERT_GE(SendIOCtrl(m_store, row.device, row.code, row.payload.data(), row.payload.size(), false), 0)
            << row.what;
        EXPECT_TRUE(waitFor([&] { return row.landed(dev); }, 3000ms)) << row.what;
    }

    // A refused change leaves the password as it was.
    DeviceRecord& dev = *m_store.device(0);
    // The refused change has no field to wait on. The test sleeps 300 ms and then checks that the
    // old password "pw" is still stored.
    dev.setNewPassword("never");
    const auto wrongOld = passwordChange("not-pw", "never");
    SendIOCtrl(m_store, 0, IOTYPE_USER_IPCAM_SETPASSWORD_REQ, wrongOld.data(), wrongOld.size(), false);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dev.password(), "pw");
    test::World().stopCameras(cams);
}

// The supervisor sends each settings query once when a page marks the value
// wanted, and a device that is not logged in only loses the mark.
TEST_F(EngineTest, WantedSettingsAreQueriedOnlyWhenLoggedIn) {
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid("QURY", 1) + ",password=pw,motion=33",
                                              "--camera", "uid=" + uid("QURY", 2) + ",password=pw"});
    ASSERT_GT(cams, 0);
    add(uid("QURY", 1), "pw");
    add(uid("QURY", 2), "bad");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return loggedIn(0) && m_store.device(1)->loginResult > 0; }));
    // Marks the value wanted on both devices at once: the logged-in one is queried, the refused
    // one is not.
    for (int i = 0; i < 2; ++i) m_store.device(i)->motionSensitivity = -1;
    EXPECT_TRUE(waitFor([&] { return m_store.device(0)->motionSensitivity == 33; }));
    // For the device that is not logged in, the mark is simply replaced by 0 and no query is sent.
    EXPECT_TRUE(waitFor([&] { return m_store.device(1)->motionSensitivity == 0; }));
    test::World().stopCameras(cams);
}

// A camera that dies is noticed, and once it is back its session is
// replaced, the login repeated and live video re-opened in its old pane.
TEST_F(EngineTest, CameraRestartReconnectsAndReopensLive) {
    const std::vector<std::string> camera = {"--camera", "uid=" + uid("RSTR", 1) + ",password=pw"};
    pid_t cams = test::World().startCameras(camera);
    ASSERT_GT(cams, 0);
    add(uid("RSTR", 1), "pw");
    LiveRecorder live;
    SetLivePageHooks(&live);
    startEngine();
    DeviceRecord& dev = *m_store.device(0);
    ASSERT_TRUE(waitFor([&] { return loggedIn(0); }));
    // The pane is set before live starts, so that reopening live after the reconnect can be
    // checked against pane 5.
    dev.paneIndex = 5;
    const auto start = int32s({2, 2, 0, 1, 0});
    SendIOCtrl(m_store, 0, IOCTRL_TYPE_LIVE_START_REQ, start.data(), start.size(), false);
    ASSERT_TRUE(waitFor([&] { return dev.liveOn.load(); }));
    // The session handle is kept so a replacement session can be recognised later.
    const int32_t oldSession = dev.session;

    test::World().stopCameras(cams);
    // Either sign shows the engine has noticed the camera is gone: the record marked reset, or a
    // session change.
    ASSERT_TRUE(waitFor([&] { return dev.isReset || dev.session != oldSession; }, 8000ms));
    // Cleared so that only a login made after the restart turns loggedIn true again.
    dev.loginResult = -1; // to see the new login arrive
    cams = test::World().startCameras(camera);
    ASSERT_GT(cams, 0);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return loggedIn(0) && !dev.isReset; }, 10000ms));
    const auto took = std::chrono::steady_clock::now() - back;
    // Timing starts only when the camera is back, so the 3 s bound measures the reconnect, login
    // and live reopen alone.
    EXPECT_LE(took, 3000ms);
    EXPECT_NE(dev.session, oldSession);
    std::lock_guard lock(live.mutex);
    ASSERT_FALSE(live.calls.empty());
    // The last live-page call must reopen device 0 in pane 5, the pane it had before the restart.
    EXPECT_EQ(live.calls.back(), std::make_pair(0, 5));
    test::World().stopCameras(cams);
}

// An unreachable camera is tried once, then again only after the retry
// threshold's worth of passes.
TEST_F(EngineTest, OfflineCameraIsRetriedAfterTheThreshold) {
    add(uid("OFFL", 1), "pw");
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    SetTraceSink([&](const char* message) {
        // The 19 characters are exactly the prefix, so each connect attempt's trace line is
        // counted once whatever follows the '='.
        if (std::strncmp(message, "LiveAv::ConnectDev=", 19) == 0) {
            std::lock_guard lock(mutex);
            attempts.push_back(std::chrono::steady_clock::now());
        }
    });
    SessionTiming timing = test::FastSessionTiming();
    // With 50 ms passes a threshold of 20 spaces the tries about 1 s apart per thread. Two threads
    // then give roughly 0.5 s between tries.
    timing.retryThreshold = 20; // two threads, 50 ms passes: about 0.5 s between tries
    startEngine(timing);
    std::this_thread::sleep_for(1800ms);
    m_engine.reset();
    SetTraceSink(nullptr);
    std::lock_guard lock(mutex);
    // Two supervisor threads each try at start; the retries come a few
    // tenths of a second apart, never pass after pass.
    ASSERT_GE(attempts.size(), 3u);
    // Ten attempts in 1.8 s is far fewer than one per pass, so passes without a try are shown to
    // happen.
    EXPECT_LE(attempts.size(), 10u);
    // The retry counter is expected never to rise above the threshold plus one.
    EXPECT_LE(m_store.device(0)->retryCount, 21);
}

namespace {
// Reads the VmRSS line of the Linux status file. std::stol skips the spaces after the label and
// stops at the " kB" unit. Without such a line the result is 0.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
} // namespace

// A camera that sends malformed messages on every channel costs its own
// session at most; the other camera keeps answering and memory stays put.
TEST_F(EngineTest, GarbageFromOneCameraLeavesTheOthersWorking) {
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid("GARB", 1) + ",password=pw,garbage=1",
                                              "--camera", "uid=" + uid("GARB", 2) + ",password=pw,motion=44"});
    ASSERT_GT(cams, 0);
    add(uid("GARB", 1), "pw");
    add(uid("GARB", 2), "pw");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return loggedIn(1); }));
    // Measured only after the healthy device is logged in, so memory growth counts from a settled
    // state.
    const long before = residentKiB();
    for (int round = 0; round < 10; ++round) {
        m_store.device(1)->motionSensitivity = -1;
        ASSERT_TRUE(waitFor([&] { return m_store.device(1)->motionSensitivity == 44; }, 3000ms)) << round;
        std::this_thread::sleep_for(100ms);
    }
    // Growth over the ten rounds must stay under 32 MiB, that is 32 * 1024 KiB.
    EXPECT_LT(residentKiB() - before, 32 * 1024);
    test::World().stopCameras(cams);
}

// Devices deleted and added while the supervisors, the receive threads and
// a sender use them: every thread keeps a valid record (run under TSan).
TEST_F(EngineTest, ListChangesWhileEveryThreadRuns) {
    std::vector<std::string> args;
    for (int i = 1; i <= 6; ++i) args.insert(args.end(), {"--camera", "uid=" + uid("STRS", i) + ",password=pw"});
    const pid_t cams = test::World().startCameras(args);
    ASSERT_GT(cams, 0);
    for (int i = 1; i <= 6; ++i) add(uid("STRS", i), "pw");
    startEngine();
    std::atomic<bool> stop{false};
    // Sends a record-mode query and marks the card state wanted on a changing device, every 2 ms,
    // while the main thread deletes and re-adds devices.
    std::thread sender([&] {
        const uint8_t zero[8] = {};
        for (int n = 0; !stop; ++n) {
            // The count is read again on every turn, since a deletion may shrink the list between
            // two sends.
            const int count = m_store.devCount();
            if (count > 0) SendIOCtrl(m_store, n % count, IOTYPE_USER_IPCAM_GETRECORD_REQ, zero, 8, false);
            // A deleted index may hold no device for a moment; device() is then expected to return
            // a null pointer, and that turn is skipped.
            if (const DevicePtr d = m_store.device(n % 6)) d->tfCardState = -1;
            std::this_thread::sleep_for(2ms);
        }
    });
    for (int round = 0; round < 12; ++round) {
        // The victim index moves round the list, so each turn deletes a different device. Its uid
        // is saved first so it can be added back.
        const int victim = round % m_store.devCount();
        const std::string gone = m_store.device(victim)->uid();
        ASSERT_EQ(m_store.delDev(victim), 0);
        // The pause lets the supervisors, receive threads and sender meet the deleted record
        // before the same uid returns.
        std::this_thread::sleep_for(30ms);
        add(gone, "pw");
    }
    stop = true;
    sender.join();
    // Each deletion is followed by one add, so the list ends with six devices, and each of them
    // must log in again.
    EXPECT_EQ(m_store.devCount(), 6);
    EXPECT_TRUE(waitFor([&] {
        for (int i = 0; i < 6; ++i)
            if (!loggedIn(i)) return false;
        return true;
    }));
    test::World().stopCameras(cams);
}

// The longest device ID the list keeps (31 characters) connects, logs in and
// streams like any other.
TEST_F(EngineTest, LongestDeviceIdConnectsAndLogsIn) {
    const std::string longest = "LONG-100001-SIM-ABCDEFGHIJKLMNO";
    // kUidSize - 1 is the most a uid field holds beside its terminator, so this ID fills the field
    // exactly.
    ASSERT_EQ(longest.size(), kUidSize - 1);
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + longest + ",password=pw"});
    ASSERT_GT(cams, 0);
    add(longest, "pw");
    EXPECT_EQ(m_store.device(0)->uid(), longest);
    startEngine();
    ASSERT_TRUE(waitFor([&] { return loggedIn(0); })) << "no login for a 31-character ID";
    P2P_SessionInfo info{};
    // The P2P library's own session info must report the whole 31-character ID, which proves it
    // reached the connect uncut.
    ASSERT_EQ(P2P_Check(m_store.device(0)->session, &info), 0);
    EXPECT_EQ(std::string(info.uid), longest);
    const std::vector<uint8_t> start = int32s({2, 2, 0, 1, 0});
    SendIOCtrl(m_store, 0, IOCTRL_TYPE_LIVE_START_REQ, start.data(), start.size(), false);
    EXPECT_TRUE(waitFor([&] { return m_store.device(0)->liveOn && m_store.device(0)->videoWidth == 640; }));
    m_engine.reset();
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}

// Remote playback data on channel 3: a recording of the camera's card played
// from its start arrives as whole blocks, video and sound, in time order.
TEST_F(EngineTest, PlaybackBlocksArriveOnTheirChannel) {
    const pid_t cams = test::World().startCameras(
        {"--camera", "uid=" + uid("PLAY", 1) + ",password=pw,recordings=20261212-090000-3-plan"});
    ASSERT_GT(cams, 0);
    add(uid("PLAY", 1), "pw");
    struct Blocks : PlaybackPageHooks {
        void OnRecordReply(int, uint32_t code, const uint8_t*, uint32_t) override { replies.push_back(code); }
        void OnReplayFrame(int device, const uint8_t* block, uint32_t length) override {
            std::lock_guard lock(mutex);
            // Bytes 4-7 are read, low byte first, as the payload length. A block counts as whole
            // when its length equals that value plus the 16-byte header and it arrived for device
            // 0.
            const uint32_t avlen = block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24;
            whole += length == avlen + 16 && device == 0;
            // Bytes 8-11 are the time within the recording and byte 12 the block type. The checks
            // below expect both type 0 and type 1.
            tts.push_back(int32_t(block[8] | block[9] << 8 | block[10] << 16 | uint32_t(block[11]) << 24));
            types.insert(block[12]);
        }
        std::mutex mutex;
        std::vector<uint32_t> replies;
        std::vector<int32_t> tts;
        std::set<int> types;
        std::size_t whole = 0;
    } blocks;
    SetPlaybackPageHooks(&blocks);
    startEngine();
    ASSERT_TRUE(waitFor([&] { return loggedIn(0); }));

    // PB_START at 2026-12-12 09:00:00: channel, command, param, then the time.
    std::vector<uint8_t> start = int32s({0, 16, 0, 0, 0, 0});
    // The eight time bytes overwrite the buffer from byte 12, after the first three words. Bytes
    // 20-23 stay zero, so 24 bytes go out.
    const uint8_t time[8] = {0xEA, 0x07, 12, 12, 6, 9, 0, 0};
    std::copy(std::begin(time), std::end(time), start.begin() + 12);
    SendIOCtrl(m_store, 0, IOCTRL_TYPE_RECORD_PLAY_REQ, start.data(), start.size(), false);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(blocks.mutex);
        // Sixty blocks are enough to see both block types and a moving time.
        return blocks.tts.size() >= 60;
    }));
    std::lock_guard lock(blocks.mutex);
    EXPECT_EQ(blocks.whole, blocks.tts.size());
    // A first time under 200 shows playback began near the start of the recording, not partway
    // through.
    EXPECT_LT(blocks.tts.front(), 200) << "playback starts at the recording's start";
    EXPECT_GT(blocks.tts.back(), blocks.tts.front()) << "the time within the recording moves on";
    EXPECT_TRUE(blocks.types.count(0)) << "no sound blocks";
    EXPECT_TRUE(blocks.types.count(1)) << "no key frame";
    EXPECT_FALSE(m_store.device(0)->isReset);
    m_engine.reset();
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}

// A refused login is retried on the same session as soon as the user edits
// the password; no reconnect is needed.
TEST_F(EngineTest, PasswordEditSendsALoginAtOnce) {
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid("PWED", 1) + ",password=right"});
    ASSERT_GT(cams, 0);
    add(uid("PWED", 1), "wrong");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return m_store.device(0)->loginResult > 0; }));
    const int32_t session = m_store.device(0)->session;
    // Adding the same uid with a new password is expected to replace the stored password rather
    // than list a second device, and to send a login at once.
    add(uid("PWED", 1), "right"); // the device's property dialog saves the edit this way
    EXPECT_TRUE(waitFor([&] { return loggedIn(0); }, 3000ms));
    EXPECT_EQ(m_store.device(0)->session, session);
    EXPECT_EQ(m_store.devCount(), 1);
    int logins = 0;
    for (const std::string& line : test::World().events(cams))
        logins += line.find("\"code\":16,") != std::string::npos;
    // Exactly two code-16 events: the refused first login and the one sent after the edit, with no
    // reconnect login between them.
    EXPECT_EQ(logins, 2);
    m_engine.reset();
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}

// A settings page asks for a fresh value and points the supervisor's scan at
// its device: the value arrives within the next pass, whether the jump
// lands inside the list, on its last device or past its end.
TEST_F(EngineTest, JumpIndexContinuesTheScan) {
    const pid_t cams =
        test::World().startCameras({"--camera", "uid=" + uid("JUMP", 1) + ",password=pw,card=0", "--camera",
                                    "uid=" + uid("JUMP", 2) + ",password=pw,card=0", "--camera",
                                    "uid=" + uid("JUMP", 3) + ",password=pw,card=0"});
    ASSERT_GT(cams, 0);
    for (int i = 1; i <= 3; ++i)
        add(uid("JUMP", i), "pw");
    SessionTiming timing = test::FastSessionTiming();
    timing.passSleepMs = 300;
    startEngine(timing);
    ASSERT_TRUE(waitFor([&] { return loggedIn(0) && loggedIn(1) && loggedIn(2); }));
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 3; ++i)
            if (m_store.device(i)->tfCardState != 0) return false;
        return true;
    }));
    for (int jump : {1, 2, 99}) {
        // A jump past the list's end is expected to continue the scan from device 0. Jumps 1 and 2
        // query the device they point at.
        const int device = jump > 2 ? 0 : jump;
        m_store.device(device)->tfCardState = -1;
        // The card state is marked wanted before the jump is set, so the pass the jump starts
        // finds the mark already there.
        m_store.jumpIndex = jump;
        EXPECT_TRUE(waitFor([&] { return m_store.device(device)->tfCardState == 0; }, 1500ms))
            << "jump " << jump;
        // The supervisor consumes the jump, leaving -1, so later passes scan the whole list again.
        EXPECT_EQ(m_store.jumpIndex, -1) << "jump " << jump;
    }
    m_engine.reset();
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}

// With nothing to read, the receive and supervisor threads wait long (here
// far longer than any bound below): a reply must end that wait as it
// arrives, also on a session that another thread read a moment ago and then
// left, and the close must end every wait at once.
TEST_F(EngineTest, IdleThreadsWakeForRepliesAndForTheClose) {
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid("WAKE", 1) + ",password=pw,motion=70"});
    ASSERT_GT(cams, 0);
    add(uid("WAKE", 1), "pw");
    SessionTiming timing = test::FastSessionTiming();
    timing.idleWaitMs = 5000;
    timing.passSleepMs = 5000;
    startEngine(timing);
    ASSERT_TRUE(waitFor([&] { return loggedIn(0); }));
    DeviceRecord& dev = *m_store.device(0);

    // Times one motion query from send to reply. before runs first, to put the session in a given
    // state.
    const auto replyMs = [&](const std::function<void()>& before) {
        std::this_thread::sleep_for(50ms); // the receive thread is in its idle wait again
        if (before) before();
        // Set to 7, which is neither the wanted mark (-1) nor the camera's 70, so only the reply
        // ends the wait below.
        dev.motionSensitivity = 7;
        const uint8_t zeros[8] = {};
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_GE(SendIOCtrl(m_store, 0, IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, zeros, 8, false), 0);
        // The wait gives up after 3 s. The measured time then stays well under both the 5 s idle
        // wait and the 5 s pass sleep.
        while (dev.motionSensitivity != 70 && std::chrono::steady_clock::now() - sent < 3s)
            std::this_thread::sleep_for(1ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    };
    struct Row {
        const char* what;
        std::function<void()> before;
    } rows[] = {
        {"idle session", nullptr},
        // A reader that polled the socket and stopped (a live stream just
        // ended): the reply comes while no reader is there to take it in.
        {"session a reader just left",
         [&] {
             char byte;
             int32_t size = 1;
             // A one-byte read with a short timeout, which returns without taking the reply this
             // round waits for.
             P2P_Read(dev.session, 7, &byte, &size, 20);
         }},
    };
    for (const Row& row : rows) {
        std::vector<long long> ms;
        for (int i = 0; i < 5; ++i)
            ms.push_back(replyMs(row.before));
        std::sort(ms.begin(), ms.end());
        // The median of five sorted samples is ms[2]. It must be far below the 5000 ms idle wait,
        // so the reply ended the wait rather than a timeout.
        EXPECT_LT(ms[2], 40) << row.what << ": median reply time";
        EXPECT_LT(ms.back(), 1000) << row.what << ": slowest reply";
    }

    const auto closing = std::chrono::steady_clock::now();
    // Both waits are 5000 ms long, so stopping within 500 ms shows the stop ends the waits instead
    // of waiting for them to run out.
    m_engine->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 500ms) << "the close waited for a sleep to end";
    m_engine.reset();
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}
