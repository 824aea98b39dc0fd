// Sessions through a real p2pserver on loopback: data paths, flow control,
// failures and their codes.
#include "p2p_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace p2ptest;

namespace {

// A loopback TCP socket on an ephemeral port; listening or (closed again) a
// port where nothing listens. Returns the server string naming it.
std::string loopbackServer(bool listening, int& fd) {
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into
    // sa.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (listening) listen(fd, 8);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // When not listening, the socket is closed, so connects to that port are refused, and fd
    // reports -1.
    if (!listening) {
        close(fd);
        fd = -1;
    }
    char init[130];
    P2P_MakeServerString(0, "127.0.0.1", ntohs(sa.sin_port), init);
    return init;
}

TEST_F(P2PTest, EveryChannelCarriesItsOwnStreamBothWays) {
    // Runs once in the default mode and once forced through the relay. The uid includes the mode
    // number, so each pass registers its own device.
    for (uint8_t mode : {P2P_MODE_AUTO, P2P_MODE_RELAY_ONLY}) {
        SCOPED_TRACE(mode == P2P_MODE_AUTO ? "direct" : "relay");
        const SessionPair p = connectPair("CHAN-" + std::to_string(mode), mode);
        ASSERT_GE(p.client, 0) << P2P_ErrorText(p.client);
        ASSERT_GE(p.device, 0) << P2P_ErrorText(p.device);

        P2P_SessionInfo info{};
        ASSERT_EQ(P2P_Check(p.client, &info), P2P_OK);
        // mode is expected to be 0 for a direct session and 1 for a relayed one. The remote
        // address is loopback either way.
        EXPECT_EQ(info.mode, mode == P2P_MODE_AUTO ? 0 : 1);
        EXPECT_STREQ(info.remoteAddr, "127.0.0.1");
        ASSERT_EQ(P2P_Check(p.device, &info), P2P_OK);
        EXPECT_EQ(info.isDevice, 1);

        // Written in reverse channel order, read in forward order: channels
        // are independent streams.
        for (int ch = 7; ch >= 0; --ch) {
            // Channel ch carries ch * 1000 extra bytes. For example, channel 3 sends "up3"
            // followed by 3000 'd' characters, 3003 bytes in all.
            const std::string up = "up" + std::to_string(ch) + std::string(size_t(ch) * 1000, char('a' + ch));
            const std::string down = "down" + std::to_string(ch);
            EXPECT_EQ(writeAll(p.client, uint8_t(ch), up), int32_t(up.size()));
            EXPECT_EQ(writeAll(p.device, uint8_t(ch), down), int32_t(down.size()));
        }
        // The channels are read in ascending order after being written in descending order. That
        // can only succeed if each channel buffers its own data separately.
        for (int ch = 0; ch < 8; ++ch) {
            const std::string up = "up" + std::to_string(ch) + std::string(size_t(ch) * 1000, char('a' + ch));
            const std::string down = "down" + std::to_string(ch);
            EXPECT_EQ(readExact(p.device, uint8_t(ch), up.size()), up);
            EXPECT_EQ(readExact(p.client, uint8_t(ch), down.size()), down);
        }
        // w and r start at 1, so a passing check proves the call wrote 0 into r: nothing is left
        // waiting on the client's channel 0.
        uint32_t w = 1, r = 1;
        EXPECT_EQ(P2P_Check_Buffer(p.client, 0, &w, &r), P2P_OK);
        EXPECT_EQ(r, 0u);
        P2P_Close(p.client);
        P2P_Close(p.device);
    }
}

TEST_F(P2PTest, LargeTransferArrivesIntactAcrossTheWindow) {
    const SessionPair p = connectPair("BULK-1");
    ASSERT_GE(p.client, 0);
    // Three full windows plus 12345 bytes, so the transfer crosses the window boundary three times
    // and ends part-way into a fourth.
    std::string data(3 * P2P_CHANNEL_WINDOW + 12345, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    // Writing runs on another thread because this thread has to read at the same time for a
    // transfer larger than the window to complete.
    auto writer = std::async(std::launch::async, [&] { return writeAll(p.device, 2, data); });
    EXPECT_EQ(readExact(p.client, 2, data.size(), 10000), data);
    EXPECT_EQ(writer.get(), int32_t(data.size()));
}

TEST_F(P2PTest, StalledLiveChannelDoesNotBlockCommands) {
    const SessionPair p = connectPair("STALL-1");
    ASSERT_GE(p.client, 0);
    // The device streams more on channel 2 than the window holds; nobody reads it.
    const std::string video(2 * P2P_CHANNEL_WINDOW, 'v');
    auto writer = std::async(std::launch::async, [&] { return writeAll(p.device, 2, video); });
    const auto start = SteadyClock::now();
    uint32_t waiting = 0;
    // Polls until the client reports a full window waiting on channel 2, or until 3 s have passed.
    while (waiting < P2P_CHANNEL_WINDOW && msSince(start) < 3000) {
        P2P_Check_Buffer(p.client, 2, nullptr, &waiting);
        std::this_thread::sleep_for(Ms(5));
    }
    EXPECT_EQ(waiting, uint32_t(P2P_CHANNEL_WINDOW)); // full, and no more than that
    uint32_t unread = 0;
    // On the writing side, the third argument reports bytes written but not yet read by the peer.
    // Exactly one window means the rest of the two-window payload is held back.
    EXPECT_EQ(P2P_Check_Buffer(p.device, 2, &unread, nullptr), P2P_OK);
    EXPECT_EQ(unread, uint32_t(P2P_CHANNEL_WINDOW));

    // Commands still go both ways on channel 0.
    for (int i = 0; i < 20; ++i) {
        const std::string cmd = "command " + std::to_string(i);
        ASSERT_EQ(writeAll(p.client, 0, cmd), int32_t(cmd.size()));
        ASSERT_EQ(readExact(p.device, 0, cmd.size()), cmd);
        ASSERT_EQ(writeAll(p.device, 0, "ok"), 2);
        ASSERT_EQ(readExact(p.client, 0, 2), "ok");
    }
    // Resuming the reader lets the stalled writer finish.
    EXPECT_EQ(readExact(p.client, 2, video.size(), 10000), video);
    EXPECT_EQ(writer.get(), int32_t(video.size()));
}

TEST_F(P2PTest, ReadTimeOutReportsWhatWasRead) {
    const SessionPair p = connectPair("TMO-1");
    ASSERT_GE(p.client, 0);
    ASSERT_EQ(writeAll(p.device, 0, "0123456789"), 10);
    int32_t r = 0;
    const auto start = SteadyClock::now();
    // Asks for 24 bytes with a 200 ms timeout, but only 10 exist. The read hands back those 10 and
    // reports the timeout, and elapsed time must fall between 190 and 1000 ms.
    EXPECT_EQ(readExact(p.client, 0, 24, 200, &r), "0123456789");
    EXPECT_EQ(r, P2P_ERR_TIMEOUT);
    EXPECT_GE(msSince(start), 190);
    EXPECT_LT(msSince(start), 1000);
}

TEST_F(P2PTest, PeerCloseDeliversPendingBytesThenFails) {
    const SessionPair p = connectPair("CLOSE-1");
    ASSERT_GE(p.client, 0);
    ASSERT_EQ(writeAll(p.device, 0, "last words"), 10);
    // The close comes right after the write, and the 10 bytes written before it must still be
    // delivered.
    ASSERT_EQ(P2P_Close(p.device), P2P_OK);
    EXPECT_EQ(readExact(p.client, 0, 10), "last words");
    int32_t r = 0;
    // Once the pending bytes are consumed, the next read reports the peer's close instead of
    // timing out.
    readExact(p.client, 0, 1, 3000, &r);
    EXPECT_EQ(r, P2P_ERR_CLOSED_BY_PEER);
    EXPECT_EQ(P2P_Check_Buffer(p.client, 0, nullptr, nullptr), P2P_ERR_CLOSED_BY_PEER);
    // The closed device handle is now unknown. The client handle stays valid until its own Close,
    // and a second Close of it fails.
    EXPECT_EQ(P2P_Check(p.device, nullptr), P2P_ERR_INVALID_SESSION); // handle is gone
    EXPECT_EQ(P2P_Close(p.client), P2P_OK);
    EXPECT_EQ(P2P_Close(p.client), P2P_ERR_INVALID_SESSION);
}

TEST_F(P2PTest, CloseReleasesReadBlockedInAnotherThread) {
    const SessionPair p = connectPair("CLOSE-2");
    ASSERT_GE(p.client, 0);
    std::atomic<long long> returnedAt{-1};
    const auto start = SteadyClock::now();
    int32_t r = 0;
    // Blocks on channel 0 with no timeout. returnedAt stays -1 until P2P_Read returns.
    std::thread reader([&] {
        char buf[24];
        int32_t size = 24;
        r = P2P_Read(p.client, 0, buf, &size, P2P_INFINITE);
        returnedAt = msSince(start);
    });
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(returnedAt.load(), -1);
    ASSERT_EQ(P2P_Close(p.client), P2P_OK);
    reader.join();
    EXPECT_EQ(r, P2P_ERR_CLOSED_LOCALLY);
    // start lies 100 ms before the close, so this allows the read at most 100 ms to return after
    // the close.
    EXPECT_LT(returnedAt.load(), 100 + 100);
}

TEST_F(P2PTest, ConnectFailuresHaveTheirOwnCodes) {
    int unused;
    // The string names a loopback port where nothing listens. The fd out-parameter comes back as
    // -1 and is not used.
    const std::string dead = loopbackServer(false, unused);

    struct Case {
        const char* name;
        const char* uid;
        uint8_t mode;
        const char* server;
        int32_t expected;
    } cases[] = {
        {"unknown uid", "NOBODY-HERE", P2P_MODE_AUTO, init_.c_str(), P2P_ERR_DEVICE_OFFLINE},
        {"unknown uid, relay", "NOBODY-HERE", P2P_MODE_RELAY_ONLY, init_.c_str(), P2P_ERR_DEVICE_OFFLINE},
        {"no server", "ANY-1", P2P_MODE_AUTO, dead.c_str(), P2P_ERR_SERVER_UNREACHABLE},
        {"empty uid", "", P2P_MODE_AUTO, init_.c_str(), P2P_ERR_BAD_UID},
        {"uid too long", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", P2P_MODE_AUTO, init_.c_str(), P2P_ERR_BAD_UID},
        {"bad mode", "ANY-1", 7, init_.c_str(), P2P_ERR_INVALID_ARGUMENT},
        {"bad server string", "ANY-1", P2P_MODE_AUTO, "ABC", P2P_ERR_BAD_SERVER_STRING},
    };
    // Every failure must come back within 500 ms, so none of them may depend on a timeout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = SteadyClock::now();
        EXPECT_EQ(P2P_ConnectByServer(c.uid, c.mode, 0, c.server), c.expected);
        EXPECT_LT(msSince(start), 500); // fails fast
    }
}

TEST_F(P2PTest, ConnectBreakEndsConnectsInProgressQuickly) {
    // A "server" that accepts TCP but never answers keeps connects waiting.
    int mute;
    // The socket listens but the test never accepts or answers. Connections complete into the
    // kernel backlog and then get no reply.
    const std::string silent = loopbackServer(true, mute);

    std::vector<std::future<std::pair<int32_t, long long>>> connects;
    SteadyClock::time_point breakAt;
    // The three connects capture breakAt by reference. It is set just before the break, so each
    // pair measures how long after the break that connect returned.
    for (int i = 0; i < 3; ++i)
        connects.push_back(std::async(std::launch::async, [&] {
            const int32_t r = P2P_ConnectByServer("WAITING-1", 1, 0, silent.c_str());
            return std::pair{r, msSince(breakAt)};
        }));
    // The 300 ms pause lets all three connects reach their wait on the silent server.
    std::this_thread::sleep_for(Ms(300));
    breakAt = SteadyClock::now();
    P2P_Connect_Break();
    for (auto& c : connects) {
        auto [r, after] = c.get();
        EXPECT_EQ(r, P2P_ERR_CONNECT_BROKEN);
        EXPECT_LT(after, 100);
    }
    close(mute);
    // Later connects are not affected by the earlier break.
    EXPECT_EQ(P2P_ConnectByServer("NOBODY-HERE", 1, 0, init_.c_str()), P2P_ERR_DEVICE_OFFLINE);
}

TEST_F(P2PTest, DirectSessionsSurviveServerRestartAndDevicesReRegister) {
    const SessionPair p = connectPair("RESTART-1");
    ASSERT_GE(p.client, 0);
    // With the server gone, the existing session keeps carrying data, while a new connect fails as
    // unreachable.
    server_.kill();
    EXPECT_EQ(writeAll(p.client, 0, "still here"), 10);
    EXPECT_EQ(readExact(p.device, 0, 10), "still here");
    EXPECT_EQ(P2P_ConnectByServer("RESTART-1", 1, 0, init_.c_str()), P2P_ERR_SERVER_UNREACHABLE);

    server_.restart();
    const SessionPair again = connectPair("RESTART-1"); // waits for the re-registration
    EXPECT_GE(again.client, 0) << P2P_ErrorText(again.client);
    EXPECT_GE(again.device, 0);
    // The first session still reports OK after the restart.
    EXPECT_EQ(P2P_Check(p.client, nullptr), P2P_OK);
}

TEST_F(P2PTest, RelayIsUsedWhenTheDeviceOffersNoDirectPath) {
    // The variable is set only while connectPair runs and is removed right after, so it affects
    // only this pairing.
    setenv("PELORIN_P2P_DIRECT", "0", 1);
    const SessionPair p = connectPair("NODIRECT-1");
    unsetenv("PELORIN_P2P_DIRECT");
    ASSERT_GE(p.client, 0) << P2P_ErrorText(p.client);
    P2P_SessionInfo info{};
    ASSERT_EQ(P2P_Check(p.client, &info), P2P_OK);
    EXPECT_EQ(info.mode, 1);
    // One window plus 999 bytes, so the relayed transfer also has to wait for the reader to free
    // space.
    std::string data(P2P_CHANNEL_WINDOW + 999, 'r');
    auto writer = std::async(std::launch::async, [&] { return writeAll(p.client, 3, data); });
    EXPECT_EQ(readExact(p.device, 3, data.size()), data);
    EXPECT_EQ(writer.get(), int32_t(data.size()));
    // Forbidding the relay leaves no way to reach this device, so the connect fails.
    EXPECT_EQ(P2P_ConnectByServer("NODIRECT-1", P2P_MODE_DIRECT_ONLY, 0, init_.c_str()),
              P2P_ERR_CONNECT_FAILED);
}

TEST_F(P2PTest, ListenEndsOnTimeOutBreakOfflineAndDeInitialize) {
    // With nobody connecting, a 50 ms listen ends with a timeout.
    EXPECT_EQ(P2P_Listen("QUIET-1", 50, init_.c_str()), P2P_ERR_TIMEOUT);
    const struct {
        const char* name;
        // Each case ends a listen that has no timeout in a different way. Each must make it return
        // P2P_ERR_LISTEN_BROKEN within 500 ms.
        int32_t (*end)();
    } cases[] = {
        {"break", [] { return P2P_Listen_Break(); }},
        {"offline", [] { return P2P_Device_Offline("QUIET-1"); }},
        {"deinitialize", [] { return P2P_DeInitialize(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listening = std::async(std::launch::async,
                                    [&] { return P2P_Listen("QUIET-1", P2P_INFINITE, init_.c_str()); });
        std::this_thread::sleep_for(Ms(100));
        const auto start = SteadyClock::now();
        EXPECT_EQ(c.end(), P2P_OK);
        EXPECT_EQ(listening.get(), P2P_ERR_LISTEN_BROKEN);
        EXPECT_LT(msSince(start), 500);
    }
    // The last case leaves the library de-initialised, so it is initialised again before TearDown
    // de-initialises it.
    ASSERT_EQ(P2P_Initialize(init_.c_str()), P2P_OK); // for TearDown
}

TEST_F(P2PTest, OfflineDeviceIsNoLongerFoundButItsSessionsStay) {
    const SessionPair p = connectPair("OFF-1");
    ASSERT_GE(p.client, 0);
    ASSERT_EQ(P2P_Device_Offline("OFF-1"), P2P_OK);
    const auto start = SteadyClock::now();
    int32_t r;
    // Polls for up to 2 s until the server stops finding the device. A connect that still succeeds
    // meanwhile is closed so its handle does not linger.
    while ((r = P2P_ConnectByServer("OFF-1", 1, 0, init_.c_str())) != P2P_ERR_DEVICE_OFFLINE &&
           msSince(start) < 2000) {
        if (r >= 0) P2P_Close(r);
        std::this_thread::sleep_for(Ms(20));
    }
    EXPECT_EQ(r, P2P_ERR_DEVICE_OFFLINE);
    // The session opened before going offline still carries data both ways.
    EXPECT_EQ(writeAll(p.client, 0, "hi"), 2);
    EXPECT_EQ(readExact(p.device, 0, 2), "hi");
}

TEST_F(P2PTest, NetworkDetectReportsLoopbackAddresses) {
    P2P_NetInfo info{};
    ASSERT_EQ(P2P_NetworkDetect(&info, 0), P2P_OK);
    EXPECT_EQ(info.internetReachable, 1);
    EXPECT_EQ(info.serverResolved, 1);
    EXPECT_EQ(info.serverHelloAck, 1);
    EXPECT_STREQ(info.lanAddr, "127.0.0.1");
    EXPECT_STREQ(info.wanAddr, "127.0.0.1");
}

TEST_F(P2PTest, CallsOnUnknownHandlesAndBadArguments) {
    const SessionPair p = connectPair("ARGS-1");
    ASSERT_GE(p.client, 0);
    char buf[4];
    int32_t size = 4;
    // Channel 8 is rejected as out of range. A null size pointer, a negative length and channel 9
    // are rejected as invalid arguments as well.
    EXPECT_EQ(P2P_Read(p.client, 8, buf, &size, 0), P2P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(P2P_Read(p.client, 0, buf, nullptr, 0), P2P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(P2P_Write(p.client, 8, buf, 4), P2P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(P2P_Write(p.client, 0, buf, -1), P2P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(P2P_Check_Buffer(p.client, 9, nullptr, nullptr), P2P_ERR_INVALID_ARGUMENT);
    // -1, an arbitrary number and the live handle offset by 1 << 10 must all be unknown handles
    // for every call.
    for (int32_t h : {-1, 12345, p.client + (1 << 10)}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(P2P_Read(h, 0, buf, &size, 0), P2P_ERR_INVALID_SESSION);
        EXPECT_EQ(P2P_Write(h, 0, buf, 4), P2P_ERR_INVALID_SESSION);
        EXPECT_EQ(P2P_Check(h, nullptr), P2P_ERR_INVALID_SESSION);
        EXPECT_EQ(P2P_Check_Buffer(h, 0, nullptr, nullptr), P2P_ERR_INVALID_SESSION);
        EXPECT_EQ(P2P_Close(h), P2P_ERR_INVALID_SESSION);
    }
}

} // namespace

// A thread waiting for a channel across sessions wakes for data on that
// channel, a failed session or a break, and sleeps on through the rest.
TEST_F(P2PTest, WaitReadableEndsOnlyForItsChannelAFailureOrABreak) {
    const SessionPair p = connectPair("WAIT-1");
    ASSERT_GE(p.client, 0);
    ASSERT_GE(p.device, 0);
    const struct {
        const char* what;
        std::function<void()> act;
        bool ends;
    } rows[] = {
        {"data on another channel", [&] { writeAll(p.device, 4, "other"); }, false},
        {"data on the channel", [&] { writeAll(p.device, 3, "mine"); }, true},
        {"a break", [] { P2P_Wait_Readable_Break(); }, true},
        {"the peer closes", [&] { P2P_Close(p.device); }, true},
    };
    for (const auto& row : rows) {
        // A zero timeout returns the current count for channel 3 right away, and it serves as the
        // baseline that the waiter compares against.
        const uint32_t seen = P2P_Wait_Readable(3, 0, 0);
        const auto start = SteadyClock::now();
        auto waited = std::async(std::launch::async, [&] { return P2P_Wait_Readable(3, seen, 400); });
        // A 30 ms head start so the waiter is already asleep when the row's action happens.
        std::this_thread::sleep_for(Ms(30));
        row.act();
        const uint32_t count = waited.get();
        // The rows run in order and the peer close comes last, since p.device is gone after it.
        // Ending rows must wake well before the 400 ms timeout, and the other row must sit out
        // nearly all of it.
        if (row.ends) {
            EXPECT_NE(count, seen) << row.what;
            EXPECT_LT(msSince(start), 300) << row.what;
        } else {
            EXPECT_EQ(count, seen) << row.what;
            EXPECT_GE(msSince(start), 390) << row.what;
        }
    }
    P2P_Close(p.client);
}
