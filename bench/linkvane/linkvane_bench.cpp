// Throughput of framed messages through Linkvane on one loopback connection,
// as a ratio to a plain TCP socket moving the same bytes in the same writes.
//   linkvane_bench [--smoke]
#include "linkvane/linkvane.h"
#include "test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace linkvane::test;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// TCP_NODELAY keeps small writes from being held back by Nagle's algorithm. A failed connect ends
// the whole process.
int plainConnect(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
    return s;
}

// Reads until `total` bytes have arrived, or until the peer closes or fails. The 64 KiB buffer is
// thread_local, so drains running on different threads do not share it.
void drain(int peer, std::size_t total) {
    static thread_local uint8_t buffer[1 << 16];
    std::size_t got = 0;
    while (got < total) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
}

// Client to server: n messages of `size` payload bytes.
double sendPlain(TestServer& server, const Bytes& message, int n) {
    // The clock starts before the reader does, and it stops only when the reader has every byte.
    // The time therefore covers delivery, not just the return of the writes.
    const int s = plainConnect(server.port());
    const int peer = server.accept();
    const auto start = Clock::now();
    std::thread reader(drain, peer, message.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        TestServer::sendAll(s, message);
    reader.join();
    const double t = seconds(Clock::now() - start);
    ::close(s);
    ::close(peer);
    return t;
}

// Callback for connections that are only sent on, so incoming messages are discarded.
void ignore(int32_t, int32_t, int32_t, const uint8_t*, int32_t, void*) {}

// The reader waits for payload plus 16 bytes per message, the same size that report counts. For
// example, 64 bytes × 100000 gives 8,000,000 bytes. Any failed connect, accept or send ends the
// process.
double sendLinkvane(TestServer& server, const Bytes& payload, int n) {
    const int slot = CliConnect_VX("127.0.0.1", server.port(), ignore, nullptr);
    const int peer = server.accept();
    if (slot < 0 || peer < 0) std::exit(1);
    const auto start = Clock::now();
    std::thread reader(drain, peer, (payload.size() + 16) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        if (CliSendData_VX(slot, 1, static_cast<uint32_t>(i), payload.data(),
                           static_cast<int>(payload.size())) < 0)
            std::exit(1);
    reader.join();
    const double t = seconds(Clock::now() - start);
    CliClose(slot);
    ::close(peer);
    return t;
}

// Server to client: the same messages, read as a byte stream or as Linkvane callbacks.
double receivePlain(TestServer& server, const Bytes& message, int n) {
    // The server side writes on its own thread while this thread drains the client socket.
    const int s = plainConnect(server.port());
    const int peer = server.accept();
    const auto start = Clock::now();
    std::thread writer([&] {
        for (int i = 0; i < n; ++i)
            TestServer::sendAll(peer, message);
    });
    drain(s, message.size() * static_cast<std::size_t>(n));
    writer.join();
    const double t = seconds(Clock::now() - start);
    ::close(s);
    ::close(peer);
    return t;
}

// Atomic, so that the polling loop in receiveLinkvane can read it while the callback adds to it.
std::atomic<int> received{0};
// Only callbacks with cmd of 0 or more are counted, so negative values do not advance the count.
void count(int32_t, int32_t cmd, int32_t, const uint8_t*, int32_t, void*) {
    if (cmd >= 0) ++received;
}

// The counter is reset before connecting, so each run starts from zero. Polling every 200 µs can
// add up to about that much to the measured time.
double receiveLinkvane(TestServer& server, const Bytes& message, int n) {
    received = 0;
    const int slot = CliConnect_VX("127.0.0.1", server.port(), count, nullptr);
    const int peer = server.accept();
    if (slot < 0 || peer < 0) std::exit(1);
    const auto start = Clock::now();
    std::thread writer([&] {
        for (int i = 0; i < n; ++i)
            TestServer::sendAll(peer, message);
    });
    while (received < n)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    writer.join();
    const double t = seconds(Clock::now() - start);
    CliClose(slot);
    ::close(peer);
    return t;
}

// Runs both sides in turn, a few times, and keeps each side's best: the machine
// is shared, and alternating spreads any disturbance over both.
template <class Linkvane, class Plain>
std::pair<double, double> best(int runs, Linkvane linkvane, Plain plain) {
    // The first call of each side seeds the minimum, so runs = 1 gives a single measurement of
    // each. Linkvane always runs first in each round.
    double l = linkvane(), p = plain();
    for (int i = 1; i < runs; ++i) {
        l = std::min(l, linkvane());
        p = std::min(p, plain());
    }
    return {l, p};
}

// Both sides are credited with payload + 16 bytes per message. plain / linkvane as times equals
// Linkvane throughput over plain throughput. For example, a plain time of 0.5 s against a Linkvane
// time of 1.0 s gives 0.50.
void report(const char* what, std::size_t payload, int n, std::pair<double, double> times) {
    const auto [linkvane, plain] = times;
    const double bytes = static_cast<double>(payload + 16) * n;
    std::printf("%-8s %6zu B x %6d: linkvane %9.0f msg/s %8.1f MB/s | plain TCP %9.0f msg/s %8.1f MB/s | "
                "ratio %.2f\n",
                what, payload, n, n / linkvane, bytes / linkvane / 1e6, n / plain, bytes / plain / 1e6,
                plain / linkvane);
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // A smoke run measures each case once, to check that the bench still works.
    const int runs = smoke ? 1 : 5;
    const std::string dir = makeTempDir("linkvane-bench");
    if (dir.empty()) return 1;
    // Every message is logged and flushed; a folder under a missing one shows the cost without the log.
    const std::string logOn = dir;
    const std::string logDropped = dir + "/missing/dir";

    std::printf("ratio = Linkvane throughput / plain TCP throughput, same bytes, same run, best of %d\n",
                runs);
    TestServer server;
    const struct {
        std::size_t payload;
        int count;
    } sizes[] = {{64, smoke ? 500 : 100000}, {65536, smoke ? 20 : 2000}};
    for (const auto& s : sizes) {
        const Bytes payload(s.payload, 'p');
        // The plain side sends these prebuilt framed bytes, while the Linkvane side is given only
        // the payload.
        const Bytes message = frameBytes(1, 0, payload);
        for (const std::string& logDir : {logOn, logDropped}) {
            ::setenv("LINKVANE_LOG_DIR", logDir.c_str(), 1);
            const bool dropped = logDir == logDropped;
            std::printf("-- log %s\n", dropped ? "dropped" : "written");
            report("send", s.payload, s.count,
                   best(
                       runs, [&] { return sendLinkvane(server, payload, s.count); },
                       [&] { return sendPlain(server, message, s.count); }));
            report("receive", s.payload, s.count,
                   best(
                       runs, [&] { return receiveLinkvane(server, message, s.count); },
                       [&] { return receivePlain(server, message, s.count); }));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // closes finish before the folder goes
    std::filesystem::remove_all(dir);
    return 0;
}
