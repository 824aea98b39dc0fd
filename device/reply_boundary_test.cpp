// Message boundaries on the command channel (0) and the playback channel
// (3): a reply whose bytes stop part-way must never let a later read start
// inside a message. A device side of our own writes hand-made streams split
// at every offset of a header and a payload, through real P2P sessions.
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/command_message.h"
#include "device/device_engine.h"
#include "device/little_endian.h"
#include "device/page_hooks.h"
#include "device/receive_threads.h"
#include "device/user_prompts.h"
#include "tests/support/world_environment.h"

#include <P2P_API.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kShortTimeoutMs = 40;

SessionTiming shortReads() {
    SessionTiming t = test::FastSessionTiming();
    t.headerReadTimeoutMs = kShortTimeoutMs;
    t.payloadReadTimeoutMs = kShortTimeoutMs;
    t.idleWaitMs = 0;
    t.passEndSleepMs = 0;
    return t;
}

Bytes command(uint32_t code, const Bytes& payload) {
    Bytes out(kCmdHeadSize);
    stIO_CmdHead head;
    head.length = uint32_t(payload.size());
    head.code = code;
    EncodeCmdHead(head, out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes replayBlock(int32_t tts, const Bytes& payload) {
    Bytes out(16, 0);
    PutLE<uint32_t>(out.data() + 4, uint32_t(payload.size()));
    PutLE<int32_t>(out.data() + 8, tts);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes int32s(std::initializer_list<int32_t> values) {
    Bytes out;
    for (int32_t v : values) {
        out.resize(out.size() + 4);
        PutLE<int32_t>(out.data() + out.size() - 4, v);
    }
    return out;
}

struct FrameCounter : PlaybackPageHooks {
    void OnRecordReply(int, uint32_t, const uint8_t*, uint32_t) override {}
    void OnReplayFrame(int, const uint8_t*, uint32_t) override { ++frames; }
    std::atomic<int> frames{0};
};

// A session between this test as the viewer and this test as the device.
struct Pair {
    int32_t device = -1;
    int32_t viewer = -1;
};

class ReplyBoundaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-boundary-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
        DeviceIdentity id;
        CopyField(id.uid, kUid);
        CopyField(id.password, "pw");
        m_store.addDev(id);
        m_dev = m_store.device(0);
        m_dev->loginResult = 0;
        m_buffer.resize(kRecvBufferSize);
    }
    void TearDown() override {
        SetPlaybackPageHooks(nullptr);
        closeAll();
        P2P_Device_Offline(kUid);
        std::filesystem::remove_all(m_root);
    }

    Pair connect() {
        std::atomic<int32_t> accepted{-1};
        std::thread listener([&] { accepted = P2P_Listen(kUid, 5000, nullptr); });
        int32_t viewer = -1;
        const std::string server = test::World().serverString(0);
        for (int i = 0; i < 100 && viewer < 0; ++i) {
            viewer = P2P_ConnectByServer(kUid, 1, 0, server.c_str());
            if (viewer < 0) std::this_thread::sleep_for(20ms);
        }
        listener.join();
        m_pairs.push_back({accepted, viewer});
        return m_pairs.back();
    }
    void closeAll() {
        for (const Pair& p : m_pairs) {
            P2P_Close(p.viewer);
            P2P_Close(p.device);
        }
        m_pairs.clear();
    }
    // A fresh session for the device record, as after a reconnect.
    Pair freshSession() {
        const Pair p = connect();
        m_dev->session = p.viewer;
        m_dev->isReset = false;
        m_dev->loginResult = -1;
        m_dev->videoWidth = 0;
        return p;
    }
    static void write(const Pair& p, int channel, const uint8_t* data, std::size_t size) {
        ASSERT_GE(P2P_Write(p.device, uint8_t(channel), reinterpret_cast<const char*>(data), int32_t(size)),
                  0);
        std::this_thread::sleep_for(10ms); // on its way to the viewer's buffer
    }
    // Waits until the viewer's buffer holds at least `size` bytes, so a read
    // sees the cut where the test put it, however loaded the machine is.
    void arrived(int channel, std::size_t size) {
        for (int i = 0; i < 400 && waiting(channel) < size; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(waiting(channel), size);
    }
    uint32_t waiting(int channel) {
        uint32_t size = 0;
        P2P_Check_Buffer(m_dev->session, uint8_t(channel), nullptr, &size);
        return size;
    }

    static constexpr const char* kUid = "SPLT-000001-TST";
    std::filesystem::path m_root;
    ClientInfo m_store;
    DevicePtr m_dev;
    Bytes m_buffer;
    std::vector<Pair> m_pairs;
    const SessionTiming m_timing = shortReads();
};

} // namespace

// Reply A (live start, 640 x 360) then reply B (login accepted), with a
// pause longer than the read time-out after the first `cut` bytes of A.
// Either the session is reset and nothing after the cut is taken, or both
// replies arrive whole; a misread never happens.
TEST_F(ReplyBoundaryTest, CommandReplyCutAtEveryOffsetResetsTheSession) {
    Bytes stream = command(IOCTRL_TYPE_LIVE_START_RESP, int32s({0, 640, 360}));
    const std::size_t firstLength = stream.size();
    const Bytes second = command(IOCTRL_TYPE_LOGIN_RESP, int32s({0}));
    stream.insert(stream.end(), second.begin(), second.end());

    for (std::size_t cut = 1; cut < firstLength; ++cut) {
        const Pair p = freshSession();
        write(p, kCommandChannel, stream.data(), cut);
        arrived(kCommandChannel, cut);
        ReceiveCommand(m_store, m_timing, 0, m_buffer.data());
        write(p, kCommandChannel, stream.data() + cut, stream.size() - cut);
        for (int i = 0; i < 4; ++i)
            ReceiveCommand(m_store, m_timing, 0, m_buffer.data());
        EXPECT_TRUE(m_dev->isReset) << "cut at " << cut;
        EXPECT_EQ(m_dev->videoWidth, 0) << "cut at " << cut;
        EXPECT_EQ(m_dev->loginResult, -1) << "cut at " << cut << ": a reply read from inside another";
        closeAll();
    }
    // The same stream without a pause is read whole.
    const Pair p = freshSession();
    write(p, kCommandChannel, stream.data(), stream.size());
    for (int i = 0; i < 2; ++i)
        ReceiveCommand(m_store, m_timing, 0, m_buffer.data());
    EXPECT_FALSE(m_dev->isReset);
    EXPECT_EQ(m_dev->videoWidth, 640);
    EXPECT_EQ(m_dev->loginResult, 0);
}

TEST_F(ReplyBoundaryTest, PlaybackBlockCutAtEveryOffsetResetsTheSession) {
    FrameCounter counter;
    SetPlaybackPageHooks(&counter);
    Bytes stream = replayBlock(40, Bytes(8, 0xAB));
    const std::size_t firstLength = stream.size();
    const Bytes second = replayBlock(80, Bytes(8, 0xCD));
    stream.insert(stream.end(), second.begin(), second.end());

    for (std::size_t cut = 1; cut < firstLength; ++cut) {
        const Pair p = freshSession();
        counter.frames = 0;
        write(p, kPlaybackChannel, stream.data(), cut);
        arrived(kPlaybackChannel, cut);
        ReceiveReplayBlock(m_store, m_timing, 0, m_buffer.data());
        write(p, kPlaybackChannel, stream.data() + cut, stream.size() - cut);
        for (int i = 0; i < 4; ++i)
            ReceiveReplayBlock(m_store, m_timing, 0, m_buffer.data());
        EXPECT_TRUE(m_dev->isReset) << "cut at " << cut;
        EXPECT_EQ(counter.frames, 0) << "cut at " << cut << ": a block read from inside another";
        closeAll();
    }
    const Pair p = freshSession();
    counter.frames = 0;
    write(p, kPlaybackChannel, stream.data(), stream.size());
    for (int i = 0; i < 2; ++i)
        ReceiveReplayBlock(m_store, m_timing, 0, m_buffer.data());
    EXPECT_FALSE(m_dev->isReset);
    EXPECT_EQ(counter.frames, 2);
}

// After a header with a length no buffer holds, the junk behind it is left
// unread until the session is replaced.
TEST_F(ReplyBoundaryTest, SessionMarkedForResetIsNotReadAgain) {
    const Pair p = freshSession();
    Bytes junk;
    stIO_CmdHead impossible;
    impossible.length = 0xFFFFFF00;
    junk.resize(kCmdHeadSize);
    EncodeCmdHead(impossible, junk.data());
    for (int i = 0; i < 10; ++i) {
        const Bytes more = command(IOCTRL_TYPE_LOGIN_RESP, int32s({0}));
        junk.insert(junk.end(), more.begin() + 2, more.end()); // every header shifted by two bytes
    }
    write(p, kCommandChannel, junk.data(), junk.size());
    for (int i = 0; i < 20; ++i)
        ReceiveCommand(m_store, m_timing, 0, m_buffer.data());
    EXPECT_TRUE(m_dev->isReset);
    EXPECT_EQ(waiting(kCommandChannel), junk.size() - kCmdHeadSize);
    EXPECT_EQ(m_dev->loginResult, -1);
}

// A reply that is late but whole (camsim holding the login reply back for
// longer than a read time-out) is not a cut: no reset, no second session.
TEST_F(ReplyBoundaryTest, LateWholeReplyIsNoReason) {
    m_store.delDev(0);
    const std::string uid = "LATE-100001-SIM";
    const pid_t cams = test::World().startCameras({"--camera", "uid=" + uid + ",password=pw"});
    ASSERT_GT(cams, 0);
    ASSERT_TRUE(test::World().control(cams, uid + " delay 16:300"));
    DeviceIdentity id;
    CopyField(id.uid, uid.c_str());
    CopyField(id.password, "pw");
    m_store.addDev(id);
    DeviceEngine engine(m_store, m_timing);
    engine.start();
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    while (m_store.device(0)->loginResult != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(m_store.device(0)->loginResult, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(m_store.device(0)->isReset);
    engine.stop();
    int connects = 0;
    for (const std::string& line : test::World().events(cams))
        connects += line.find("\"event\":\"connect\"") != std::string::npos;
    EXPECT_EQ(connects, 1);
    for (const DevicePtr& d : m_store.devices())
        closeSession(*d);
    test::World().stopCameras(cams);
}
