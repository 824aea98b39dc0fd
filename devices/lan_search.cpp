/*
 * Runs the LAN search on its own thread. start resets the state, creates a non-blocking eventfd
 * and launches run, which sends one request and then polls both the socket and the eventfd. Each
 * decoded answer is checked against the store's IDs and the IDs already found, then appended under
 * m_foundLock, and m_newData tells the dialog's timer to read the list again.
 */
#include "devices/lan_search.h"

#include "app/diagnostics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {
namespace {

// The longest wait for a datagram; a stop or refresh wakes the thread sooner.
constexpr int kWaitMs = 500;
constexpr std::size_t kReceiveBufferSize = 4096;

} // namespace

LanSearch::~LanSearch() {
    stop();
}

void LanSearch::start(std::string address, uint16_t port, KnownUids knownUids) {
    // A running search is joined first, so calling start again never leaves two threads using the
    // fields reset below.
    stop();
    {
        std::lock_guard lock(m_foundLock);
        m_found.clear();
    }
    m_knownUids = std::move(knownUids);
    m_resend = false;
    m_newData = false;
    m_fullTraced = false;
    // The eventfd exists before the thread starts. If eventfd fails, m_wakeFd stays -1, wake does
    // nothing and run polls the socket alone with the timeout.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_running = true;
    m_thread = std::thread([this, address = std::move(address), port] { run(address, port); });
}

void LanSearch::wake() {
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    // The write only needs to make the eventfd readable; if it fails, the poll timeout remains the
    // fallback.
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void LanSearch::refresh() {
    m_resend = true;
    wake();
}

void LanSearch::stop() {
    m_running = false;
    wake();
    if (m_thread.joinable()) m_thread.join();
    // The descriptor is closed only after the join, so the thread never polls a closed descriptor.
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_wakeFd = -1;
}

bool LanSearch::takeNewData() {
    return m_newData.exchange(false);
}

std::vector<LanAnswer> LanSearch::found() const {
    std::lock_guard lock(m_foundLock);
    return m_found;
}

bool LanSearch::sendRequest(int socket, const void* destination) {
    const LanSearchRequest request = EncodeLanSearchRequest();
    const ssize_t sent = sendto(socket, request.data(), request.size(), 0,
                                static_cast<const sockaddr*>(destination), sizeof(sockaddr_in));
    if (sent != static_cast<ssize_t>(request.size())) return false;
    ++m_requestsSent;
    return true;
}

void LanSearch::run(std::string address, uint16_t port) {
    pthread_setname_np(pthread_self(), "lan-search");
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    // Text with no dot, or text inet_pton does not accept as IPv4, ends the thread before any
    // socket is opened.
    if (address.find('.') == std::string::npos ||
        inet_pton(AF_INET, address.c_str(), &destination.sin_addr) != 1) {
        Trace("MangDev::SearchThread no LAN address to search (\"%s\")\n", address.c_str());
        m_running = false;
        return;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        m_running = false;
        return;
    }
    // Linux refuses a datagram to a broadcast address without this option.
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!sendRequest(sock, &destination)) {
        Trace("MangDev::SearchThread sendto %s failed, errno=%d\n", address.c_str(), errno);
        close(sock);
        m_running = false;
        return;
    }
    while (m_running) {
        // exchange clears the flag as it reads it, so several refreshes between two passes send a
        // single request.
        if (m_resend.exchange(false)) sendRequest(sock, &destination);
        pollfd fds[2] = {{sock, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = poll(fds, m_wakeFd >= 0 ? 2 : 1, kWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[0].revents & (POLLERR | POLLNVAL))) {
            Trace("recvfrom bracasterr=%d\n", errno);
            break;
        }
        // Reading resets the eventfd counter; without this read, poll would report it readable on
        // every pass.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
        if ((fds[0].revents & POLLIN) && !receiveOne(sock)) {
            Trace("recvfrom bracasterr=%d\n", errno);
            break;
        }
    }
    close(sock);
    // Cleared on every way out, so running() turns false once the thread ends by itself.
    m_running = false;
}

bool LanSearch::receiveOne(int socket) {
    uint8_t buffer[kReceiveBufferSize] = {};
    const ssize_t size = recvfrom(socket, buffer, sizeof buffer, 0, nullptr, nullptr);
    // EINTR and EAGAIN do not end the search.
    if (size < 0) return errno == EINTR || errno == EAGAIN;
    // An empty datagram is dropped like any other that is too short: one
    // stray packet must not end the search.
    const std::optional<LanAnswer> answer = DecodeLanAnswer(buffer, static_cast<std::size_t>(size));
    if (!answer) return true;
    const std::string uid = answer->uid();
    // The store's IDs are fetched before the lock is taken, so the callback never runs under
    // m_foundLock.
    std::vector<std::string> known = m_knownUids ? m_knownUids() : std::vector<std::string>{};
    std::lock_guard lock(m_foundLock);
    // Once kLanFoundMax answers are kept, later ones are dropped, and only the first drop is
    // traced.
    if (m_found.size() >= kLanFoundMax) {
        if (!m_fullTraced) Trace("MangDev::SearchThread found list full, further answers dropped\n");
        m_fullTraced = true;
        return true;
    }
    for (const LanAnswer& entry : m_found)
        known.push_back(entry.uid());
    // An answer whose ID begins a stored or already found ID is skipped, so a camera that answers
    // twice is listed once.
    if (IsKnownLanUid(uid, known)) return true;
    m_found.push_back(*answer);
    m_newData = true;
    return true;
}

} // namespace pelorin
