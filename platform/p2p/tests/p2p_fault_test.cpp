// Faults from outside the library: a peer process that dies or freezes, and
// peers that send malformed frames.
#include "p2p_fixture.h"
#include "wire.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace p2ptest;

namespace {

// Adds one spawned p2p_testpeer process to the fixture. peer_ holds its pid while it runs and -1
// otherwise, so whoever kills and reaps it must reset peer_.
class PeerProcessTest : public P2PTest {
  protected:
    void TearDown() override {
        // A test that fails part-way leaves the peer running. Killing and reaping it here stops it
        // from outliving the test, and this runs before the base TearDown de-initialises the
        // library.
        if (peer_ > 0) {
            kill(peer_, SIGKILL);
            waitpid(peer_, nullptr, 0);
        }
        P2PTest::TearDown();
    }
    // Starts the peer with the server string and uid as its arguments. It then retries the connect
    // every 20 ms for up to 5 s while the device is still reported offline. Any other result,
    // whether a handle or an error, ends the loop and is returned.
    int32_t connectToPeer(const std::string& uid) {
        peer_ = spawn(programPath("p2p_testpeer"), {init_, uid});
        const auto start = SteadyClock::now();
        int32_t s;
        do {
            s = P2P_ConnectByServer(uid.c_str(), P2P_MODE_AUTO, 0, init_.c_str());
            if (s != P2P_ERR_DEVICE_OFFLINE) break;
            std::this_thread::sleep_for(Ms(20));
        } while (msSince(start) < 5000);
        return s;
    }
    pid_t peer_ = -1;
};

TEST_F(PeerProcessTest, DeadOrFrozenPeerIsNoticedWithinFiveSeconds) {
    // Each case stops the peer with a different signal, and atLeastMs is the earliest the failure
    // may be noticed. SIGKILL ends the process and its sockets with it, so detection can be
    // immediate. SIGSTOP leaves the sockets open and the peer merely silent.
    const struct {
        const char* name;
        int signal;
        long long atLeastMs; // a frozen peer is silent, not gone: only the keep-alive notices
    } cases[] = {{"killed", SIGKILL, 0}, {"frozen", SIGSTOP, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The uid carries the case name, so the two cases register different devices, PEER-killed
        // and PEER-frozen.
        const int32_t s = connectToPeer(std::string("PEER-") + c.name);
        ASSERT_GE(s, 0) << P2P_ErrorText(s);
        // The test expects the peer to send back on channel 0 what it receives there, which proves
        // the session works before the fault.
        EXPECT_EQ(writeAll(s, 0, "ping"), 4);
        EXPECT_EQ(readExact(s, 0, 4), "ping");

        // Mid-transfer: the live stream is flowing.
        std::vector<char> buf(65536);
        std::atomic<int32_t> lastRead{0};
        // Reads channel 2 in 200 ms slices so it keeps polling. OK and timeout both mean carry on,
        // and the first other result is stored in lastRead and ends the thread.
        std::thread reader([&] {
            // Drains what arrived before the failure, then sees the failure.
            for (;;) {
                int32_t n = int32_t(buf.size());
                const int32_t r = P2P_Read(s, 2, buf.data(), &n, 200);
                if (r != P2P_OK && r != P2P_ERR_TIMEOUT) {
                    lastRead = r;
                    return;
                }
            }
        });
        // Gives the reader and the live stream 200 ms to get going before the peer is signalled.
        std::this_thread::sleep_for(Ms(200));
        kill(peer_, c.signal);
        const auto signalled = SteadyClock::now();
        int32_t r = P2P_OK;
        // Polls the session every 10 ms until it stops reporting OK. The 8 s cap lies above the 5
        // s limit, so a late detection is measured and fails the check instead of hanging the
        // loop.
        while ((r = P2P_Check_Buffer(s, 0, nullptr, nullptr)) == P2P_OK && msSince(signalled) < 8000)
            std::this_thread::sleep_for(Ms(10));
        const long long noticed = msSince(signalled);
        EXPECT_LT(r, 0);
        EXPECT_LE(noticed, 5000);
        EXPECT_GE(noticed, c.atLeastMs);
        reader.join();
        EXPECT_LT(lastRead.load(), 0); // the blocked reader saw it too
        P2P_Close(s);
        // A frozen peer is still alive after SIGSTOP, so it is killed and reaped here in both
        // cases. Setting peer_ to -1 keeps TearDown from signalling a pid that may since have been
        // reused.
        kill(peer_, SIGKILL);
        waitpid(peer_, nullptr, 0);
        peer_ = -1;
    }
}

// ---- malformed input from a raw peer ------------------------------------------

int rawConnect(uint16_t port) {
    // On a failed connect the socket is closed and -1 returned.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    // The 3 s receive timeout bounds every recv on this socket: a silent peer makes recv fail with
    // a timeout errno instead of blocking forever.
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// True when the other end closed the connection (rather than staying silent).
bool closedByOtherEnd(int fd) {
    // Reads and discards data until recv reports either end of stream, which returns true, or an
    // error. An error counts as closed only for ECONNRESET, so the 3 s receive timeout from
    // rawConnect yields false.
    char b[256];
    for (;;) {
        const ssize_t r = recv(fd, b, sizeof b, 0);
        if (r == 0) return true;
        if (r < 0) return errno == ECONNRESET;
    }
}

// Encodes through the library's own header encoder, so tests can put any value in any field,
// including reserved bits and lengths the protocol forbids.
std::string header(uint8_t type, uint8_t channel, uint32_t length, uint16_t reserved = 0) {
    uint8_t h[p2p::kHeaderSize];
    p2p::encodeHeader(h, p2p::FrameHeader{type, channel, reserved, length});
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// Connects to a device's listening port and says hello for uid; returns the
// socket and the device's answer.
int rawHello(uint16_t port, const char* uid, int32_t& status) {
    // Sends a single frame: a hello header followed by the hello body naming uid, version and
    // P2P_CHANNEL_WINDOW.
    const int fd = rawConnect(port);
    uint8_t hello[p2p::kHeaderSize + p2p::kHelloSize];
    p2p::encodeHeader(hello, p2p::FrameHeader{p2p::kHello, 0, 0, p2p::kHelloSize});
    p2p::encodeHello(hello + p2p::kHeaderSize, p2p::Hello{p2p::kVersion, 0, uid, P2P_CHANNEL_WINDOW});
    send(fd, hello, sizeof hello, MSG_NOSIGNAL);
    uint8_t ack[p2p::kHeaderSize + p2p::kHelloAckSize];
    // Status is the first 32-bit value after the ack header. If the full ack does not arrive,
    // because of a close or the 3 s timeout, status becomes P2P_ERR_CLOSED_BY_PEER.
    status = recv(fd, ack, sizeof ack, MSG_WAITALL) == ssize_t(sizeof ack)
                 ? int32_t(p2p::get32(ack + p2p::kHeaderSize))
                 : P2P_ERR_CLOSED_BY_PEER;
    return fd;
}

TEST_F(P2PTest, ServerDropsOnlyTheConnectionThatSendsGarbage) {
    // Each entry is sent whole on a fresh connection, and the server is expected to answer each
    // one by closing that connection.
    const std::string cases[] = {
        "GET / HTTP/1.1\r\n\r\n",
        header(p2p::kLookup, 0, 0xFFFFFFFF),                   // oversized
        header(p2p::kLookup, 0, 19) + std::string(19, 'x'),    // wrong size for its type
        header(p2p::kRelayJoin, 0, 8) + std::string(8, '\0'),  // unknown ticket
        header(p2p::kRelayOffer, 0, 8) + std::string(8, '\0'), // server-only frame
        header(0xEE, 0, 0),
        header(p2p::kPing, 3, 0),
    };
    // One connection per input, so a close shows the server reacted to that input alone.
    for (const std::string& junk : cases) {
        const int fd = rawConnect(uint16_t(server_.port()));
        ASSERT_GE(fd, 0);
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(closedByOtherEnd(fd));
        close(fd);
    }
    // A truncated frame just waits; the server keeps serving others meanwhile.
    const int half = rawConnect(uint16_t(server_.port()));
    // The header announces 20 body bytes but only 3 follow, leaving 17 outstanding. The server
    // must keep waiting on this connection.
    const std::string partial = header(p2p::kLookup, 0, 20) + "ABC";
    send(half, partial.data(), partial.size(), MSG_NOSIGNAL);
    // connectPair needs the same server for lookup and pairing, so it succeeds only if the server
    // is not stuck on the partial frame.
    const SessionPair p = connectPair("AFTER-JUNK");
    EXPECT_GE(p.client, 0);
    close(half);
}

TEST_F(P2PTest, DeviceEndsOnlyTheSessionThatBreaksTheProtocol) {
    // A normal session on STRICT-1 is set up first. The checks at the end show it outlives every
    // broken raw session below.
    const SessionPair good = connectPair("STRICT-1");
    ASSERT_GE(good.client, 0);
    // Find the device's direct address the way a client does.
    const int ctl = rawConnect(uint16_t(server_.port()));
    // A hand-built lookup for STRICT-1. The reply is a fixed part followed by addresses, and only
    // enough bytes for the first address are read.
    uint8_t lookup[p2p::kHeaderSize + p2p::kLookupSize];
    p2p::encodeHeader(lookup, p2p::FrameHeader{p2p::kLookup, 0, 0, p2p::kLookupSize});
    p2p::encodeUid(lookup + p2p::kHeaderSize, "STRICT-1");
    send(ctl, lookup, sizeof lookup, MSG_NOSIGNAL);
    uint8_t reply[p2p::kHeaderSize + p2p::kLookupReplyFixed + p2p::kAddrSize]; // at least one address
    ASSERT_EQ(recv(ctl, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
    const p2p::Addr4 direct = p2p::decodeAddr(reply + p2p::kHeaderSize + p2p::kLookupReplyFixed);
    close(ctl);

    const struct {
        const char* name;
        std::string afterHello;
    } cases[] = {
        {"oversized data", header(p2p::kData, 0, p2p::kMaxData + 1)},
        {"channel 8", header(p2p::kData, 8, 4) + "abcd"},
        {"more than the window",
         [] {
             std::string s;
             const std::string chunk(p2p::kMaxData, 'w');
             // Appends full-size data frames on channel 5 while the running total is at most the
             // window, so at least one frame goes beyond P2P_CHANNEL_WINDOW. With a window of
             // exactly two frames, for example, sent takes the values 0, 1 and 2 frames, and three
             // frames go out.
             for (uint32_t sent = 0; sent <= P2P_CHANNEL_WINDOW; sent += p2p::kMaxData)
                 s += header(p2p::kData, 5, p2p::kMaxData) + chunk;
             return s;
         }()},
        {"credit beyond the window", header(p2p::kCredit, 0, 4) + std::string("\xff\xff\xff\x7f", 4)},
        {"second hello", header(p2p::kHello, 0, p2p::kHelloSize) + std::string(p2p::kHelloSize, '\0')},
        {"reserved bits", header(p2p::kPing, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t status;
        // Each case opens a fresh raw connection and requires the hello to be accepted before the
        // bad bytes are sent.
        const int fd = rawHello(direct.port, "STRICT-1", status);
        ASSERT_EQ(status, P2P_OK);
        // Accepts the raw connection as a device-side session, waiting up to 3 s, so the protocol
        // error has a session to be reported on.
        const int32_t s = P2P_Listen("STRICT-1", 3000, init_.c_str());
        ASSERT_GE(s, 0);
        send(fd, c.afterHello.data(), c.afterHello.size(), MSG_NOSIGNAL);
        int32_t r = 0;
        // Reads one byte on channel 7 only to learn the session's state. r must carry the protocol
        // error, not data or a timeout.
        readExact(s, 7, 1, 3000, &r);
        EXPECT_EQ(r, P2P_ERR_PROTOCOL);
        // The device must also drop the raw socket, not only mark its session as failed.
        EXPECT_TRUE(closedByOtherEnd(fd));
        close(fd);
        P2P_Close(s);
    }
    // A hello for another UID is refused.
    int32_t status;
    // Only the status matters here, so the socket is closed at once.
    close(rawHello(direct.port, "SOMEONE-ELSE", status));
    EXPECT_EQ(status, P2P_ERR_DEVICE_REJECTED);

    // The well-behaved session never noticed.
    EXPECT_EQ(writeAll(good.client, 0, "fine"), 4);
    EXPECT_EQ(readExact(good.device, 0, 4), "fine");
}

} // namespace
