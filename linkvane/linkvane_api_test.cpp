// The six exports against a test server on loopback.
#include "linkvane/linkvane.h"
#include "taskmill.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace linkvane::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Concatenates byte runs, used to join frames into one write and to build the uuid-plus-payload
// body.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the callbacks of one connection received.
struct Event {
    int slot;
    int cmd;
    int sn;
    // Recorded because connection events pass a null payload, while a dalen-0 message still passes
    // a pointer.
    bool nullPayload;
    Bytes payload;
    // Kept apart from payload.size(), because connection events report 0 or -1 with no bytes.
    int length;
};

// Collects callback results, which arrive on library threads, under a mutex so the test thread can
// wait for them and read them.
class Events {
  public:
    // context is the Events pointer given at connect. The payload is copied at once, since the
    // header says it is valid only during the call.
    static void framed(int32_t slot, int32_t cmd, int32_t sn, const uint8_t* payload, int32_t length,
                       void* context) {
        auto* self = static_cast<Events*>(context);
        // The length > 0 guard keeps connection events, which have a null payload and length 0 or
        // -1, from building a range.
        Bytes bytes = payload && length > 0 ? Bytes(payload, payload + length) : Bytes{};
        self->add({slot, cmd, sn, payload == nullptr, std::move(bytes), length});
    }
    static void raw(int32_t slot, const uint8_t* data, int32_t length, void* context) {
        auto* self = static_cast<Events*>(context);
        // Raw mode has no cmd or sn, so both are stored as 0.
        self->add({slot, 0, 0, data == nullptr, length > 0 ? Bytes(data, data + length) : Bytes{}, length});
    }
    // Returns false if fewer than count events have arrived when the timeout runs out.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }
    std::vector<Event> all() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    Event at(std::size_t i) {
        std::lock_guard lock(m_mutex);
        return m_events.at(i);
    }

  private:
    void add(Event e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
        // Wakes any waitForCount so it can check the new size.
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Checks the connection-event form: cmd and sn -1, null payload, and length 0 for a close by the
// server or -1 for a socket error.
void expectConnectionEvent(const Event& e, int slot, int length) {
    EXPECT_EQ(e.slot, slot);
    EXPECT_EQ(e.cmd, -1);
    EXPECT_EQ(e.sn, -1);
    EXPECT_TRUE(e.nullPayload);
    EXPECT_EQ(e.length, length);
}

class LinkvaneTest : public testing::Test {
  protected:
    // Points LINKVANE_LOG_DIR at a fresh folder before any connect, so each test's log lands in a
    // folder it can inspect and delete.
    void SetUp() override {
        logDir = makeTempDir("linkvane-api");
        ASSERT_FALSE(logDir.empty());
        ::setenv("LINKVANE_LOG_DIR", logDir.c_str(), 1);
    }
    // Closing all 128 slots, free or not, lets the next test get slot 0 first. CliClose returns 0
    // for a free slot.
    void TearDown() override {
        for (int slot = 0; slot < 128; ++slot)
            CliClose(slot);
        std::this_thread::sleep_for(100ms); // let the pool finish the closes before the folder goes
        fs::remove_all(logDir);
    }

    int connectFramed(Events& events) {
        return CliConnect_VX("127.0.0.1", server.port(), Events::framed, &events);
    }
    // A framed connection and the server's end of it.
    void openFramed(int* slot, int* peer) {
        *slot = connectFramed(events);
        ASSERT_GE(*slot, 0);
        *peer = server.accept();
        ASSERT_GE(*peer, 0);
    }

    fs::path logDir;
    TestServer server;
    Events events; // outlives every connection: the slots are closed in TearDown
};

// Slot 5 is valid but free: sends on it fail, yet CliClose still returns 0, as for any free slot.
// The others are out of range and refused everywhere.
TEST_F(LinkvaneTest, RefusesBadSlotsAndAddressesWithoutTouchingAnything) {
    const uint8_t uuid[32] = {};
    const int32_t badSlots[] = {128, -1, 1000, 5 /* free */};
    for (int32_t slot : badSlots) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(CliSendData(slot, "x", 1), -1);
        EXPECT_EQ(CliSendData_VX(slot, 1, 1, "x", 1), -1);
        EXPECT_EQ(CliSendData_VX_uuid(slot, 1, 1, uuid, "x", 1), -1);
        EXPECT_EQ(CliClose(slot), slot == 5 ? 0 : -1);
    }

    // Only dotted IPv4 is accepted, so a host name, an empty string, five parts or text are
    // refused. The timing check shows this happens without a lookup or a connect attempt.
    const char* addresses[] = {"localhost", "", "127.0.0.1.5", "not an address"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        const auto start = Clock::now();
        EXPECT_EQ(CliConnect_VX(address, server.port(), Events::framed, &events), -1);
        EXPECT_EQ(CliConnect(address, server.port(), Events::raw, &events, 1), -1);
        EXPECT_LT(Clock::now() - start, 500ms);
    }
    EXPECT_EQ(CliConnect_VX(nullptr, server.port(), Events::framed, &events), -1);
    // No connection reached the server during any of the refusals above.
    EXPECT_EQ(server.accept(200ms), -1); // no connect attempt was made

    uint16_t closedPort;
    {
        // The server is destroyed at the end of this block, so its port is very likely to refuse
        // connections.
        TestServer gone;
        closedPort = gone.port();
    }
    const auto start = Clock::now();
    EXPECT_EQ(CliConnect_VX("127.0.0.1", closedPort, Events::framed, &events), -1);
    EXPECT_LT(Clock::now() - start, 1s); // refused at once: no need to wait out the attempts

    EXPECT_EQ(connectFramed(events), 0); // and slot 0 is still free
}

// Closing frees the slot number at once: sends on it fail, and the next connect gets it back.
TEST_F(LinkvaneTest, AClosedSlotIsFreeForTheNextConnectAtOnce) {
    const int first = connectFramed(events);
    const int second = connectFramed(events);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(CliClose(first), 0);
    EXPECT_EQ(CliSendData_VX(first, 1, 1, nullptr, 0), -1);
    EXPECT_EQ(connectFramed(events), first);
}

// Slots are given lowest-free-first, from 0 to 127. A 129th connect is refused in both modes, and
// closing slot 77 makes 77 the next slot given.
TEST_F(LinkvaneTest, AllSlotsInUseRefusesTheNextConnect) {
    for (int expected = 0; expected < 128; ++expected)
        ASSERT_EQ(connectFramed(events), expected);
    EXPECT_EQ(connectFramed(events), -1);
    EXPECT_EQ(CliConnect("127.0.0.1", server.port(), Events::raw, &events, 0), -1);
    EXPECT_EQ(CliClose(77), 0);
    EXPECT_EQ(connectFramed(events), 77);
}

// The three stray bytes come before the first header and must be skipped. The sn 0x00050000 is
// delivered as its high half, 5.
TEST_F(LinkvaneTest, ReassemblesWhatTheServerSendsHoweverItIsSplit) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));

    // Stray bytes, two messages in one write, a dalen-0 message, sn bytes 00 01 00 02.
    ASSERT_TRUE(TestServer::sendAll(peer, text("abc") + frameBytes(0x101, 0x00050000, text("one")) +
                                              frameBytes(0x102, 0x00010002, {}) +
                                              frameBytes(3, 0, text("two"))));
    // A message split over three writes arrives once, whole, with its last byte.
    ASSERT_TRUE(events.waitForCount(3));
    // cmd 0xFFFF and sn high half 0xFFFF must arrive as 65535, not as the -1 that marks a
    // connection event.
    const Bytes split = frameBytes(0xFFFF, 0xFFFF0000, Bytes(1000, 'q'));
    // Pieces [0,7), [7,600) and [600,end): the first cut falls inside the 16-byte header, the
    // second inside the body.
    const std::size_t cuts[] = {0, 7, 600, split.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        // Before each piece is sent, nothing of the split message has been delivered yet.
        EXPECT_EQ(events.all().size(), 3u);
        ASSERT_TRUE(TestServer::sendAll(peer, Bytes(split.begin() + static_cast<long>(cuts[i]),
                                                    split.begin() + static_cast<long>(cuts[i + 1]))));
        // The pause makes each piece arrive as its own read instead of being merged.
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(events.waitForCount(4));
    const auto got = events.all();
    ASSERT_EQ(got.size(), 4u);
    const struct {
        int cmd, sn;
        Bytes payload;
    } expected[] = {
        {0x101, 5, text("one")}, {0x102, 1, {}}, {3, 0, text("two")}, {0xFFFF, 0xFFFF, Bytes(1000, 'q')}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].slot, slot);
        EXPECT_EQ(got[i].cmd, expected[i].cmd);
        EXPECT_EQ(got[i].sn, expected[i].sn);
        EXPECT_EQ(got[i].payload, expected[i].payload);
        EXPECT_EQ(got[i].length, static_cast<int>(expected[i].payload.size()));
        EXPECT_FALSE(got[i].nullPayload); // dalen 0 still points behind the header
    }
    TestServer::closeGracefully(peer);
}

TEST_F(LinkvaneTest, SendsFramedMessagesAndRefusesOnesThatCannotBeSent) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));

    Bytes uuid(32);
    for (int i = 0; i < 32; ++i)
        uuid[i] = static_cast<uint8_t>(i);
    const Bytes payload = text("payload");
    // Return values are the payload length plus the 16-byte header: 7 + 16 = 23, and 7 + 48 = 55
    // with the 32-byte uuid block.
    EXPECT_EQ(CliSendData_VX(slot, 0x1234, 0xA1B2C3D4, payload.data(), 7), 23);
    EXPECT_EQ(CliSendData_VX(slot, 9, 1, nullptr, 0), 16);
    EXPECT_EQ(CliSendData_VX_uuid(slot, 10, 2, uuid.data(), payload.data(), 7), 55);
    EXPECT_EQ(CliSendData_VX_uuid(slot, 11, 3, uuid.data(), nullptr, 0), 48);

    const struct {
        uint16_t cmd;
        uint32_t sn;
        Bytes body;
    } expected[] = {{0x1234, 0xA1B2C3D4, payload}, {9, 1, {}}, {10, 2, uuid + payload}, {11, 3, uuid}};
    for (const auto& e : expected) {
        WireFrame frame;
        ASSERT_TRUE(TestServer::readFrame(peer, &frame));
        EXPECT_EQ(frame.cmd, e.cmd);
        EXPECT_EQ(frame.sn, e.sn);
        // The header word between sn and the body goes out as 0.
        EXPECT_EQ(frame.reserved, 0u);
        EXPECT_EQ(frame.body, e.body);
    }

    // Refused before anything reaches the wire.
    const Bytes tooBig(0x100000 - 16 + 1);
    // 0x100000 - 16 + 1 payload bytes make a frame one byte over 1 MiB, so the send is refused.
    // The uuid case does the same with its 48 bytes of overhead.
    EXPECT_EQ(CliSendData_VX(slot, 1, 1, tooBig.data(), static_cast<int>(tooBig.size())), -1);
    EXPECT_EQ(CliSendData_VX_uuid(slot, 1, 1, uuid.data(), tooBig.data(), 0x100000 - 48 + 1), -1);
    // A null payload with a non-zero length, a negative length, and a null uuid are all refused.
    EXPECT_EQ(CliSendData_VX(slot, 1, 1, nullptr, 5), -1);
    EXPECT_EQ(CliSendData_VX(slot, 1, 1, payload.data(), -1), -1);
    EXPECT_EQ(CliSendData_VX_uuid(slot, 1, 1, nullptr, payload.data(), 7), -1);
    Bytes nothing;
    // Nothing reached the server from the refused sends.
    EXPECT_FALSE(TestServer::readExact(peer, 1, &nothing, 200ms));

    // The largest message that fits goes through whole.
    const Bytes largest(0x100000 - 16, 'L');
    // Read on another thread, because a 1 MiB send can block until the peer drains the socket.
    std::thread reader([&] {
        WireFrame frame;
        EXPECT_TRUE(TestServer::readFrame(peer, &frame));
        EXPECT_EQ(frame.body, largest);
    });
    // The largest accepted frame is exactly 0x100000 bytes: the payload plus 16.
    EXPECT_EQ(CliSendData_VX(slot, 1, 1, largest.data(), static_cast<int>(largest.size())), 0x100000);
    reader.join();
    TestServer::closeGracefully(peer);
}

// A payload sent with command 256 is resent after every reconnect. A 256-byte payload is still
// kept, while a 300-byte payload is not.
TEST_F(LinkvaneTest, AfterTheServerDropsTheConnectionItReconnectsAndReplaysCommand256) {
    const struct {
        const char* name;
        bool reset;
        std::size_t size;
        bool replayed;
    } cases[] = {
        {"server closes", false, 5, true},
        {"server resets", true, 256, true},
        {"payload too long to keep", false, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        const int slot = connectFramed(events);
        ASSERT_GE(slot, 0);
        int peer = server.accept();
        ASSERT_GE(peer, 0);
        const Bytes login(c.size, 'k');
        ASSERT_EQ(CliSendData_VX(slot, 256, 7, login.data(), static_cast<int>(login.size())),
                  static_cast<int>(login.size()) + 16);
        WireFrame frame;
        ASSERT_TRUE(TestServer::readFrame(peer, &frame));

        // A graceful close must surface as a length-0 event, and a reset as length -1.
        c.reset ? TestServer::reset(peer) : TestServer::closeGracefully(peer);
        ASSERT_TRUE(events.waitForCount(1));
        expectConnectionEvent(events.at(0), slot, c.reset ? -1 : 0);

        const auto dropped = Clock::now();
        peer = server.accept(3s); // the reconnect runs at once, not after a pause
        ASSERT_GE(peer, 0);
        EXPECT_LT(Clock::now() - dropped, 2s);
        if (c.replayed) {
            ASSERT_TRUE(TestServer::readFrame(peer, &frame));
            EXPECT_EQ(frame.cmd, 256);
            // The replayed frame carries sn 145, not the 7 it was first sent with. The body is
            // unchanged.
            EXPECT_EQ(frame.sn, 145u);
            EXPECT_EQ(frame.body, login);
        } else {
            Bytes nothing;
            EXPECT_FALSE(TestServer::readExact(peer, 1, &nothing, 300ms));
        }
        // The new connection is read at once, and sends work on it again.
        ASSERT_TRUE(TestServer::sendAll(peer, frameBytes(42, 0x00090000, text("back"))));
        ASSERT_TRUE(events.waitForCount(2, 2s));
        EXPECT_EQ(events.at(1).cmd, 42);
        EXPECT_EQ(events.at(1).payload, text("back"));
        EXPECT_EQ(CliSendData_VX(slot, 43, 0, nullptr, 0), 16);
        ASSERT_TRUE(TestServer::readFrame(peer, &frame));
        EXPECT_EQ(frame.cmd, 43);

        EXPECT_EQ(CliClose(slot), 0);
        TestServer::closeGracefully(peer);
    }
}

// The server stops listening, so the reconnect cannot succeed. Sends on the down slot must fail
// within one second.
TEST_F(LinkvaneTest, SendingWhileDownFailsWithinTheLockWait) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));
    server.stopListening(); // reconnects are refused from now on
    TestServer::closeGracefully(peer);
    ASSERT_TRUE(events.waitForCount(1));

    const auto start = Clock::now();
    EXPECT_EQ(CliSendData_VX(slot, 1, 1, "abc", 3), -1);
    EXPECT_EQ(CliSendData(slot, "abc", 3), -1);
    EXPECT_LT(Clock::now() - start, 1000ms);
}

TEST_F(LinkvaneTest, RawModePassesBytesAndReadResultsThrough) {
    const struct {
        const char* name;
        bool reset;
        int endLength;
        bool autoReconnect;
    } cases[] = {{"server closes", false, 0, false},
                 {"server resets", true, -1, false},
                 {"server closes, reconnect on", false, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        // autoReconnect is passed as 1 or 0. Raw callbacks get the bytes unparsed and the read
        // result as length.
        const int slot = CliConnect("127.0.0.1", server.port(), Events::raw, &events, c.autoReconnect);
        ASSERT_GE(slot, 0);
        int peer = server.accept();
        ASSERT_GE(peer, 0);

        const Bytes bytes = text("ZZ not framed");
        EXPECT_EQ(CliSendData(slot, bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        Bytes got;
        ASSERT_TRUE(TestServer::readExact(peer, bytes.size(), &got));
        EXPECT_EQ(got, bytes);

        ASSERT_TRUE(TestServer::sendAll(peer, text("hello")));
        ASSERT_TRUE(events.waitForCount(1));
        EXPECT_EQ(events.at(0).slot, slot);
        EXPECT_EQ(events.at(0).payload, text("hello"));
        EXPECT_EQ(events.at(0).length, 5);

        c.reset ? TestServer::reset(peer) : TestServer::closeGracefully(peer);
        ASSERT_TRUE(events.waitForCount(2));
        // The end of the connection arrives as an event with length 0 for a close, or -1 for a
        // reset.
        EXPECT_EQ(events.at(1).length, c.endLength);
        if (c.autoReconnect) {
            peer = server.accept(3s);
            ASSERT_GE(peer, 0);
            ASSERT_TRUE(TestServer::sendAll(peer, text("again")));
            ASSERT_TRUE(events.waitForCount(3));
            EXPECT_EQ(events.at(2).payload, text("again"));
            TestServer::closeGracefully(peer);
        } else {
            // The connection stays down.
            EXPECT_EQ(server.accept(300ms), -1);
            EXPECT_EQ(CliSendData(slot, "x", 1), -1);
            EXPECT_EQ(events.all().size(), 2u);
        }
        EXPECT_EQ(CliClose(slot), 0);
    }
}

// The 2 MiB body cannot fit the receive buffer, so the message is skipped. The copies of
// valid-looking frames inside it must not be delivered, and the stream must resume at the real
// frame after it.
TEST_F(LinkvaneTest, AMessageTooLongForTheBufferIsSkippedAndTheStreamGoesOn) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));

    // 2 MiB of body full of valid-looking frames that must not be taken for messages.
    Bytes body;
    const Bytes fake = frameBytes(66, 0, text("fake"));
    while (body.size() < 0x200000)
        body.insert(body.end(), fake.begin(), fake.end());
    // Written on another thread, because 2 MiB can fill the socket buffers until the client reads.
    std::thread writer([&] {
        EXPECT_TRUE(
            TestServer::sendAll(peer, frameBytes(65, 0, body) + frameBytes(67, 0x00030000, text("real"))));
    });
    ASSERT_TRUE(events.waitForCount(1, 10s));
    writer.join();
    // The pause gives any wrongly delivered fake frames time to appear before the count is
    // checked.
    std::this_thread::sleep_for(100ms);
    const auto got = events.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, 67);
    EXPECT_EQ(got[0].sn, 3);
    EXPECT_EQ(got[0].payload, text("real"));
    EXPECT_EQ(server.accept(100ms), -1); // not taken for the server closing
    TestServer::closeGracefully(peer);
}

// The server never reads, so the filler's sends eventually block inside a send while holding the
// slot's send lock.
TEST_F(LinkvaneTest, ASenderThatCannotGetTheSendLockGivesUpWithoutTouchingTheBuffer) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));

    // The server does not read, so a stream of large messages blocks inside a send holding the lock.
    const Bytes big(0x100000 - 16, 'A');
    std::atomic<int> sent{0};
    std::atomic<bool> stopFilling{false};
    std::thread filler([&] {
        for (int i = 0; i < 64 && !stopFilling; ++i) {
            if (CliSendData_VX(slot, 1, static_cast<uint32_t>(i), big.data(), static_cast<int>(big.size())) <
                0)
                break;
            ++sent;
        }
    });
    int last = -1;
    // The filler is taken as stuck once sent stops changing over a 300 ms pause.
    while (sent != last) { // wait until the filler is stuck
        last = sent;
        std::this_thread::sleep_for(300ms);
    }

    const Bytes other(100, 'B');
    const auto start = Clock::now();
    // The second sender fails after waiting roughly one second for the lock, between 0.9 and 1.5
    // seconds.
    EXPECT_EQ(CliSendData_VX(slot, 2, 0, other.data(), static_cast<int>(other.size())), -1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 1500ms);

    // Everything that reaches the server is the filler's, whole and in order.
    stopFilling = true;
    int frames = 0;
    WireFrame frame;
    while (TestServer::readFrame(peer, &frame, 500ms)) {
        EXPECT_EQ(frame.cmd, 1);
        EXPECT_EQ(frame.sn, static_cast<uint32_t>(frames));
        EXPECT_EQ(frame.body, big) << "message " << frames;
        ++frames;
    }
    filler.join();
    EXPECT_EQ(frames, sent.load());
    TestServer::closeGracefully(peer);
}

// Four workers connect, send and close 25 times each. Two more threads send to slots 0-7 at random
// for one second. The held set catches a slot handed to two workers at once.
TEST_F(LinkvaneTest, ConnectsSendsAndClosesFromSeveralThreadsAtOnce) {
    std::atomic<bool> running{true};
    std::thread acceptor([&] {
        std::vector<int> peers;
        while (running) {
            const int peer = server.accept(50ms);
            if (peer >= 0) peers.push_back(peer);
        }
        for (int peer : peers)
            TestServer::closeGracefully(peer);
    });

    std::mutex heldMutex;
    std::set<int> held;
    std::atomic<int> duplicates{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 25; ++round) {
                const int slot = connectFramed(events);
                if (slot < 0) continue;
                {
                    std::lock_guard lock(heldMutex);
                    // A failed insert means another worker already holds this slot number.
                    if (!held.insert(slot).second) ++duplicates;
                }
                CliSendData_VX(slot, w, static_cast<uint32_t>(round), "x", 1);
                {
                    std::lock_guard lock(heldMutex);
                    held.erase(slot);
                }
                CliClose(slot);
            }
        });
    }
    // Senders aiming at slots that come and go.
    for (int s = 0; s < 2; ++s) {
        workers.emplace_back([&, s] {
            std::minstd_rand random(static_cast<unsigned>(s));
            const auto end = Clock::now() + 1s;
            while (Clock::now() < end) {
                // Random slots may be free, just closed, or in use by a worker, so these sends
                // race with connects and closes.
                const int slot = static_cast<int>(random() % 8);
                CliSendData_VX(slot, 99, 0, "y", 1);
                CliSendData(slot, "z", 1);
            }
        });
    }
    for (auto& t : workers)
        t.join();
    running = false;
    acceptor.join();
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(connectFramed(events), 0); // every slot was given back
}

// Reads up to `limit` framed messages of the racing test: how many were whole,
// or -1 when the stream broke (a message continued from an older socket).
int readWholeFrames(int peer, int limit) {
    // dalen is the big-endian 32-bit value in header bytes 8-11. Each frame must start with 0x5A
    // 0x5A and carry either "data" (4 bytes) or "login" (5 bytes). Anything else means the new
    // socket began mid-message.
    for (int n = 0; n < limit; ++n) {
        Bytes header, body;
        if (!TestServer::readExact(peer, 16, &header, 50ms)) return n;
        const uint32_t dalen = uint32_t{header[8]} << 24 | header[9] << 16 | header[10] << 8 | header[11];
        if (header[0] != 0x5A || header[1] != 0x5A || (dalen != 4 && dalen != 5)) return -1;
        if (!TestServer::readExact(peer, dalen, &body, 50ms)) return n;
        if (body != text("data") && body != text("login")) return -1;
    }
    return limit;
}

TEST_F(LinkvaneTest, ReconnectsRacingSendersAndTheReceiveThreadStaySound) {
    const int slot = connectFramed(events);
    ASSERT_GE(slot, 0);
    // The command-256 "login" is replayed on every reconnect, so readWholeFrames accepts it
    // alongside "data".
    ASSERT_EQ(CliSendData_VX(slot, 256, 0, "login", 5), 21);

    std::atomic<bool> running{true};
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s) {
        senders.emplace_back([&, s] {
            while (running)
                CliSendData_VX(slot, 1 + s, 0, "data", 4);
        });
    }
    // The server drops every connection soon after it comes, alternating close and reset;
    // each new connection must start at a message boundary.
    int rounds = 0;
    const auto end = Clock::now() + 1500ms;
    while (Clock::now() < end) {
        const int peer = server.accept(3s);
        if (peer < 0) {
            ADD_FAILURE() << "no reconnect after round " << rounds;
            break;
        }
        // Sends one frame to the client so its receive side runs on each new connection.
        TestServer::sendAll(peer, frameBytes(5, 0, text("hi")));
        EXPECT_GE(readWholeFrames(peer, 50), 0) << "round " << rounds;
        // Even rounds close gracefully, odd rounds reset.
        rounds++ % 2 ? TestServer::reset(peer) : TestServer::closeGracefully(peer);
    }
    // The slot is closed while the senders are still running, so the close also races with them.
    EXPECT_EQ(CliClose(slot), 0);
    running = false;
    for (auto& t : senders)
        t.join();
    EXPECT_GE(rounds, 3);
    EXPECT_GE(events.all().size(), 2u);
}

TEST_F(LinkvaneTest, AReconnectStillQueuedWhenTheConnectionIsClosedDoesNothing) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));

    // Occupy every pool thread so the reconnect has to wait in the queue.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    int blocked = 0;
    struct Gate {
        std::mutex* mutex;
        std::condition_variable* changed;
        bool* open;
        int* blocked;
    } gate{&gateMutex, &gateChanged, &open, &blocked};
    auto block = [](void* argument) {
        auto* g = static_cast<Gate*>(argument);
        std::unique_lock lock(*g->mutex);
        ++*g->blocked;
        g->changed->notify_all();
        g->changed->wait(lock, [g] { return *g->open; });
    };
    // One blocking task per pool thread means the reconnect queued after the drop cannot start
    // until the gate opens.
    for (int i = 0; i < kTaskmillMaxThreads; ++i)
        ASSERT_EQ(CallTaskmill(block, &gate, 0), 0);
    {
        std::unique_lock lock(gateMutex);
        // Waits until every pool thread is inside block, so the pool is fully occupied.
        ASSERT_TRUE(gateChanged.wait_for(lock, 5s, [&] { return blocked == kTaskmillMaxThreads; }));
    }

    TestServer::closeGracefully(peer);
    ASSERT_TRUE(events.waitForCount(1));
    std::this_thread::sleep_for(100ms); // the receive thread has queued its reconnect
    // The close happens while the reconnect is still queued. Opening the gate afterwards lets that
    // reconnect run against a slot that is gone.
    EXPECT_EQ(CliClose(slot), 0);
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();

    EXPECT_EQ(server.accept(500ms), -1); // the queued reconnect found the connection gone
    // Only the drop event was delivered. The stale reconnect produced nothing.
    EXPECT_EQ(events.all().size(), 1u);
}

// A callback that takes its time, and may close its own slot from inside.
struct SlowHost {
    // Set just before the 300 ms sleep, so the host thread knows a callback is in progress.
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    bool closeFromInside = false;
    // The signature matches CliDataCallback. context is the SlowHost passed at connect.
    static void callback(int32_t slot, int32_t, int32_t, const uint8_t*, int32_t, void* context) {
        auto* self = static_cast<SlowHost*>(context);
        ++self->calls;
        if (self->closeFromInside) {
            CliClose(slot); // must not wait for itself
            self->finished = true;
            return;
        }
        self->inside = true;
        std::this_thread::sleep_for(300ms);
        self->finished = true;
    }
};

// In both modes, frames 2 and 3 arrive after the close and must not reach the callback, so calls
// stays 1. No reconnect may follow.
TEST_F(LinkvaneTest, NoCallbackRunsOnceCliCloseHasReturned) {
    for (bool closeFromInside : {false, true}) {
        SCOPED_TRACE(closeFromInside ? "closed from inside the callback" : "closed from the host's thread");
        SlowHost host;
        host.closeFromInside = closeFromInside;
        const int slot = CliConnect_VX("127.0.0.1", server.port(), SlowHost::callback, &host);
        ASSERT_GE(slot, 0);
        const int peer = server.accept();
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(TestServer::sendAll(peer, frameBytes(1, 0, {})));
        const auto start = Clock::now();
        if (closeFromInside) {
            while (!host.finished && Clock::now() - start < 5s)
                std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(host.finished);
        } else {
            while (!host.inside && Clock::now() - start < 5s)
                std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(host.inside);
            EXPECT_EQ(CliClose(slot), 0);
            // finished is already set when CliClose returns, so the close waited out the 300 ms
            // callback.
            EXPECT_TRUE(host.finished); // the close waited for the callback in progress
        }
        TestServer::sendAll(peer, frameBytes(2, 0, {}) + frameBytes(3, 0, {}));
        TestServer::closeGracefully(peer);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(host.calls, 1);
        EXPECT_EQ(server.accept(100ms), -1); // and no reconnect
    }
}

TEST_F(LinkvaneTest, WritesTheDayLogBesideTheLogFolder) {
    int slot, peer;
    ASSERT_NO_FATAL_FAILURE(openFramed(&slot, &peer));
    ASSERT_EQ(CliSendData_VX(slot, 0x2A, 3, "abc", 3), 19);

    // The log file name uses the local date as YYYYMMDD after the fixed prefix. The folder of the
    // same prefix is checked as well.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    EXPECT_TRUE(fs::is_directory(logDir / "LinkvaneVX"));
    std::ifstream in(logDir / (std::string("LinkvaneVX") + date + ".log"), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string log = content.str();
    EXPECT_NE(log.find("ubrel_center server B2017.4.25"), std::string::npos);
    EXPECT_NE(log.find("CliConnect_VX 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
    // The send is logged with cmd in lowercase hex (2a) and sn and dalen in decimal.
    EXPECT_NE(log.find("LEVEL=警告] Client send cmd 2a,sn:3 dalen:3\n"), std::string::npos);
    TestServer::closeGracefully(peer);
}

} // namespace
