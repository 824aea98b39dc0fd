/*
 * Deadline-based helpers over non-blocking IPv4 TCP sockets. Every wait goes through waitFd, which
 * polls in 20 ms slices and checks an optional abort callback before each slice, so connect, send
 * and receive all honour one absolute deadline and can be cancelled. Addr4 keeps ip and port in
 * host order, converted only at the sockaddr boundary. recvFrame reads a header, validates it for
 * the stream, then reads exactly the payload.
 */
#include "net.h"

#include "P2P_API.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace p2p {
namespace {

// Waits are cut into slices so an abort request is seen quickly.
constexpr int kSliceMs = 20;

sockaddr_in toSockaddr(const Addr4& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Addr4 is in host order, so the IP and port are converted to network order here.
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}

Addr4 fromSockaddr(const sockaddr_in& sa) {
    return Addr4{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

} // namespace

void setNoDelay(int fd) {
    int one = 1;
    // Disabling Nagle sends small frames at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int makeTcpSocket() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) setNoDelay(fd);
    return fd;
}

int32_t waitFd(int fd, short events, Clock::time_point deadline, const AbortCheck& abort) {
    for (;;) {
        // A negative abort result is returned as the call's own error.
        if (abort) {
            if (int32_t a = abort(); a < 0) return a;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Sub-millisecond remainders truncate to 0 and count as timed out.
        if (left <= 0) return P2P_ERR_TIMEOUT;
        pollfd p{fd, events, 0};
        // For example, 55 ms left polls 20, 20, then 15.
        const int r = poll(&p, 1, int(left < kSliceMs ? left : kSliceMs));
        if (r > 0) return 0; // ready, or an error the next call reports
        if (r < 0 && errno != EINTR) return P2P_ERR_SOCKET;
    }
}

int32_t connectTo(int fd, const Addr4& to, Clock::time_point deadline, const AbortCheck& abort) {
    const sockaddr_in sa = toSockaddr(to);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // EINPROGRESS is the normal non-blocking case; any other error fails at once.
    if (errno != EINPROGRESS) return P2P_ERR_SOCKET;
    if (int32_t r = waitFd(fd, POLLOUT, deadline, abort); r < 0) return r;
    int err = 0;
    socklen_t len = sizeof err;
    // After the socket turns writable, SO_ERROR holds the connect result.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0 ? 0 : P2P_ERR_SOCKET;
}

int32_t sendAll(int fd, const void* data, size_t n, Clock::time_point deadline, const AbortCheck& abort) {
    auto p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        // Every hard send error is reported as the peer closing.
        if (w < 0 && errno != EAGAIN && errno != EINTR) return P2P_ERR_CLOSED_BY_PEER;
        if (int32_t r = waitFd(fd, POLLOUT, deadline, abort); r < 0) return r;
    }
    return 0;
}

int32_t recvExact(int fd, void* data, size_t n, Clock::time_point deadline, const AbortCheck& abort) {
    auto p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            continue;
        }
        // EOF before n bytes have arrived counts as a peer close.
        if (r == 0) return P2P_ERR_CLOSED_BY_PEER;
        if (errno != EAGAIN && errno != EINTR) return P2P_ERR_CLOSED_BY_PEER;
        if (int32_t w = waitFd(fd, POLLIN, deadline, abort); w < 0) return w;
    }
    return 0;
}

int32_t recvFrame(int fd, FrameHeader& h, uint8_t* payload, size_t payloadMax, Stream s,
                  Clock::time_point deadline, const AbortCheck& abort) {
    uint8_t hb[kHeaderSize];
    if (int32_t r = recvExact(fd, hb, sizeof hb, deadline, abort); r < 0) return r;
    h = decodeHeader(hb);
    // An oversized length is rejected before its payload is read, and those bytes stay in the
    // socket.
    if (!headerValid(h, s) || h.length > payloadMax) return P2P_ERR_PROTOCOL;
    // A zero-length payload returns 0 without calling recv.
    return recvExact(fd, payload, h.length, deadline, abort);
}

Addr4 localAddr(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // getsockname's result is not checked; on failure the zeroed address is returned.
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return fromSockaddr(sa);
}

Addr4 peerAddr(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return fromSockaddr(sa);
}

} // namespace p2p
