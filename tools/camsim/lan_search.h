// The LAN search responder: answers the 4-byte search datagram with one
// datagram per camera carrying its address text and UID.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

constexpr size_t kLanAnswerSize = 280;
constexpr size_t kLanAddressOffset = 4;
constexpr size_t kLanUidOffset = 256;
constexpr size_t kLanUidMax = 23; // with its NUL the UID fits the 24 bytes a viewer reads
constexpr const char* kLoopbackOnly = "loopback";

bool isLanSearchRequest(const uint8_t* data, size_t size);
std::vector<uint8_t> lanSearchAnswer(const std::string& address, const std::string& uid);

class LanSearchResponder {
  public:
    // `uids` is asked at each request, so cameras that went offline stay quiet.
    // The address "loopback" listens on every address but answers only
    // senders in 127.0.0.0/8, so a search sent to 127.0.0.255 is heard.
    LanSearchResponder(std::string address, int port, std::function<std::vector<std::string>()> uids);
    ~LanSearchResponder();
    // Binds and starts answering; the bound port, or nothing on failure.
    std::optional<int> start(std::string& error);
    void stop();

  private:
    void run();

    std::string m_address;
    int m_port;
    std::function<std::vector<std::string>()> m_uids;
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace camsim
