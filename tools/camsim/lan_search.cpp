/*
 * Answers LAN search datagrams on a UDP socket from a background thread. start binds the socket
 * and launches run. run polls, checks that each datagram is the 4-byte request, and replies to the
 * sender with one lanSearchAnswer per UID the callback returns at that moment. stop ends the
 * thread before it closes the socket.
 */
#include "lan_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camsim {

bool isLanSearchRequest(const uint8_t* d, size_t n) {
    // The request must be exactly 4 bytes; any other length is ignored.
    return n == 4 && d[0] == 0x59 && d[1] == 0x48 && d[2] == 0x01 && d[3] == 0x01;
}

std::vector<uint8_t> lanSearchAnswer(const std::string& address, const std::string& uid) {
    std::vector<uint8_t> a(kLanAnswerSize, 0);
    a[0] = 0x59;
    a[1] = 0x48;
    a[2] = 0x01; // marker 0x0801, little-endian
    a[3] = 0x08;
    // At most 15 characters are copied, and the zero fill ends shorter text.
    std::memcpy(&a[kLanAddressOffset], address.data(), std::min(address.size(), size_t(15)));
    std::memcpy(&a[kLanUidOffset], uid.data(), std::min(uid.size(), kLanUidMax));
    return a;
}

LanSearchResponder::LanSearchResponder(std::string address, int port,
                                       std::function<std::vector<std::string>()> uids)
    : m_address(std::move(address)), m_port(port), m_uids(std::move(uids)) {}

LanSearchResponder::~LanSearchResponder() {
    stop();
}

std::optional<int> LanSearchResponder::start(std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_port));
    if (m_address == kLoopbackOnly) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_address;
        return std::nullopt;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = std::string("cannot bind the LAN search port: ") + std::strerror(errno);
        if (m_socket >= 0) close(m_socket);
        m_socket = -1;
        return std::nullopt;
    }
    socklen_t len = sizeof addr;
    // Reads back the port the system chose when m_port is 0.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
    m_thread = std::thread([this] { run(); });
    return int(ntohs(addr.sin_port));
}

void LanSearchResponder::stop() {
    m_stop = true;
    // The thread is joined before the socket is closed, so run never polls a closed descriptor. It
    // notices m_stop within one 200 ms poll. A second call finds nothing left to join or close.
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
}

void LanSearchResponder::run() {
    const bool loopbackOnly = m_address == kLoopbackOnly;
    // The address the answers name: the bound one, or loopback when bound to any.
    const std::string shown = loopbackOnly || m_address == "0.0.0.0" ? "127.0.0.1" : m_address;
    uint8_t buf[2048];
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        // The timeout keeps the m_stop check running even when no datagram arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0 || !isLanSearchRequest(buf, size_t(n))) continue;
        // The first octet must be 127, as in 127.0.0.1.
        if (loopbackOnly && (ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;
        for (const std::string& uid : m_uids()) {
            auto answer = lanSearchAnswer(shown, uid);
            sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
}

} // namespace camsim
