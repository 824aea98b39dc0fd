/*
 * Opens non-blocking IPv4 TCP sockets, connects them with bounded, stoppable retries, and closes
 * them with a reset. When connect reports it is still in progress, waitConnected polls for
 * writability in short slices so the stop flag is seen within one slice. A socket still connecting
 * after that wait is carried into the next attempt rather than reopened.
 */
#include "socket_connect.h"

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace linkvane {

namespace {

constexpr int kAttemptWaitMs = 2000;
constexpr int kStopCheckMs = 50;

int openSocket(int* socketOut) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *socketOut = s;
    return 0;
}

// Waits until the connect in progress ends: true when it succeeded.
bool waitConnected(int s, const std::atomic<bool>& stop, int* queryError) {
    // At most 2000 / 50 = 40 polls of 50 ms; an interrupted poll counts as an empty slice.
    for (int waited = 0; waited < kAttemptWaitMs && !stop; waited += kStopCheckMs) {
        pollfd p{s, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kStopCheckMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // Writability alone does not say whether the connect worked; SO_ERROR holds its outcome.
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            *queryError = errno;
            return false;
        }
        return error == 0; // writable with an error pending means refused or unreachable
    }
    return false;
}

} // namespace

int connectWithRetries(uint32_t address, uint16_t port, const std::atomic<bool>& stop, int* socketOut) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = address;
    server.sin_port = htons(port);

    int s = -1;
    // Five attempts of up to two seconds of waiting each bound the call to about ten seconds,
    // unless stop ends it sooner.
    for (int attempt = 0; attempt < kConnectAttempts && !stop; ++attempt) {
        if (s < 0) {
            if (const int error = openSocket(&s)) return error;
        }
        const int result = ::connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        const int error = result == 0 ? 0 : errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (error == 0 || error == EISCONN) {
            *socketOut = s;
            return 0;
        }
        if (error == EINPROGRESS || error == EALREADY || error == EINTR) {
            int queryError = 0;
            if (waitConnected(s, stop, &queryError)) {
                *socketOut = s;
                return 0;
            }
            // A failed getsockopt ends all attempts with its errno; zero means the wait ran out or
            // was stopped.
            if (queryError != 0) {
                ::close(s);
                return queryError;
            }
            // Still in progress after the wait: the next attempt keeps waiting on it.
            pollfd p{s, POLLOUT, 0};
            if (::poll(&p, 1, 0) == 0) continue;
        }
        // The attempt has failed for good; a fresh socket for the next one.
        ::close(s);
        s = -1;
    }
    // Reached on stop or when every attempt failed; a socket still connecting is closed here.
    if (s >= 0) ::close(s);
    return kConnectGaveUp;
}

void closeAbortively(int socket) {
    if (socket < 0) return;
    // A zero linger time makes close send a reset and discard unsent data.
    linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

} // namespace linkvane
