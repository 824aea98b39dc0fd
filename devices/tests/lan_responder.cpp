/*
 * Gives tests a UDP endpoint that plays the camera side of a LAN search. The constructor binds a
 * socket to a port the kernel picks, on any local address. waitForRequest blocks until a request
 * of the expected shape arrives and remembers who sent it. answer sends the test's datagrams back
 * to that sender. Answer builds a 280-byte reply, and FreeUdpPort reports a port that another
 * program can bind.
 */
#include "devices/tests/lan_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pelorin::test {
namespace {

// Binding with port 0 lets the kernel choose a free port, and getsockname then reads the chosen
// port back into `port` in host byte order.
int boundSocket(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LanResponder::LanResponder() {
    m_socket = boundSocket(m_port);
}

LanResponder::~LanResponder() {
    if (m_socket >= 0) close(m_socket);
}

// Other datagrams are read and dropped, and the wait continues. The remaining time is worked out
// again on each pass, so dropped datagrams never stretch the total wait past `limit`.
bool LanResponder::waitForRequest(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_socket, POLLIN, 0};
        // A poll timeout or a poll error ends the wait with false.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        uint8_t buffer[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only a datagram of exactly 4 bytes with this fixed pattern counts. A longer datagram is
        // cut to 64 bytes by the buffer, so its length never equals 4.
        if (n == 4 && buffer[0] == 0x59 && buffer[1] == 0x48 && buffer[2] == 0x01 && buffer[3] == 0x01) {
            // Keeps the sender address as raw bytes, so answer can hand it to sendto unchanged.
            m_peer.assign(reinterpret_cast<uint8_t*>(&from), reinterpret_cast<uint8_t*>(&from) + length);
            return true;
        }
    }
}

// Each datagram goes out as its own sendto, in the given order, to the sender of the last accepted
// request.
void LanResponder::answer(const std::vector<std::vector<uint8_t>>& datagrams) {
    for (const auto& d : datagrams)
        sendto(m_socket, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(m_peer.data()),
               static_cast<socklen_t>(m_peer.size()));
}

std::vector<uint8_t> LanResponder::Answer(const std::string& address, const std::string& uid) {
    // The buffer starts zero-filled, so shorter strings end with zeros. The address goes from byte
    // 4 and is cut to 200 bytes; the uid goes from byte 256 and is cut to 24. For example, uid
    // "AB" leaves bytes 258 to 279 zero, while a 30-character uid keeps only its first 24
    // characters.
    std::vector<uint8_t> bytes(280, 0);
    bytes[0] = 0x59;
    bytes[1] = 0x48;
    bytes[2] = 0x01;
    bytes[3] = 0x08;
    std::memcpy(bytes.data() + 4, address.data(), std::min<std::size_t>(address.size(), 200));
    std::memcpy(bytes.data() + 256, uid.data(), std::min<std::size_t>(uid.size(), 24));
    return bytes;
}

// The port is free when this returns, but nothing holds it, so the program the caller starts must
// bind it afterwards.
uint16_t FreeUdpPort() {
    uint16_t port = 0;
    const int fd = boundSocket(port);
    close(fd);
    return port;
}

} // namespace pelorin::test
