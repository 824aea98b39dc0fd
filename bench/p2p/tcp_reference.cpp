/*
 * Measures a plain loopback TCP connection as a baseline: bulk throughput in Gbit/s and
 * per-message round-trip time in microseconds. tcpPair builds a connected client/server socket
 * pair. sendAll and recvAll loop until a whole buffer has moved. Each benchmark runs the server
 * side on its own thread and times from the client side.
 */
#include "tcp_reference.h"

#include "bench_util.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A connected loopback TCP pair (client, server side).
std::pair<int, int> tcpPair() {
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port lets the kernel choose a free one, and getsockname reads it back for
    // connect.
    bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(l, 1);
    socklen_t len = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // A backlog of 1 lets connect finish before accept; the listener is then closed because only
    // one connection is needed.
    const int s = accept(l, nullptr, nullptr);
    close(l);
    int one = 1;
    // Disabling Nagle keeps small round-trip messages from being held back and delayed.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {c, s};
}

bool sendAll(int fd, const char* p, size_t n) {
    while (n) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool recvAll(int fd, char* p, size_t n) {
    while (n) {
        const ssize_t r = recv(fd, p, n, 0);
        // recv returning 0 means the peer closed, which counts as failure.
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

} // namespace

double tcpBulkGbitPerSec(size_t totalBytes, size_t block) {
    auto [c, s] = tcpPair();
    std::thread reader([fd = s, totalBytes, block] {
        std::vector<char> buf(block);
        // Both loops move whole blocks, so totalBytes 10 with block 4 moves three blocks (12
        // bytes) on each side.
        for (size_t got = 0; got < totalBytes; got += block)
            recvAll(fd, buf.data(), block);
    });
    std::vector<char> buf(block, 'x');
    const auto t0 = Clock::now();
    for (size_t sent = 0; sent < totalBytes; sent += block)
        sendAll(c, buf.data(), block);
    // The clock stops only after the reader has drained everything.
    reader.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    close(c);
    close(s);
    // For example, 1e9 bytes in 0.5 s gives 8e9 / 0.5 / 1e9 = 16 Gbit/s.
    return double(totalBytes) * 8 / secs / 1e9;
}

void tcpRoundTrips(int rounds, size_t messageSize, std::vector<double>& us) {
    auto [c, s] = tcpPair();
    std::thread echo([fd = s, rounds, messageSize] {
        std::vector<char> buf(messageSize);
        for (int i = 0; i < rounds; ++i) {
            if (!recvAll(fd, buf.data(), messageSize) || !sendAll(fd, buf.data(), messageSize)) return;
        }
    });
    std::vector<char> buf(messageSize, 'q');
    for (int i = 0; i < rounds; ++i) {
        // Each sample covers one send plus its full echoed reply.
        const auto t0 = Clock::now();
        sendAll(c, buf.data(), messageSize);
        recvAll(c, buf.data(), messageSize);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    echo.join();
    close(c);
    close(s);
}

} // namespace bench
