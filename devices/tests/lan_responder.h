// A camera side of the LAN search for tests: a UDP socket on a free port
// of every local address that waits for requests and answers with
// whatever datagrams a test gives it. Loopback only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::test {

class LanResponder {
  public:
    LanResponder();
    ~LanResponder();
    LanResponder(const LanResponder&) = delete;
    LanResponder& operator=(const LanResponder&) = delete;

    uint16_t port() const { return m_port; }
    // Waits for one search request; false when none came in time.
    bool waitForRequest(std::chrono::milliseconds limit);
    // Sends datagrams to where the last request came from.
    void answer(const std::vector<std::vector<uint8_t>>& datagrams);

    // A 280-byte answer as a camera sends it.
    static std::vector<uint8_t> Answer(const std::string& address, const std::string& uid);

  private:
    int m_socket = -1;
    uint16_t m_port = 0;
    std::vector<uint8_t> m_peer;
};

// A free UDP port on every local address (for a camsim to take).
uint16_t FreeUdpPort();

} // namespace pelorin::test
