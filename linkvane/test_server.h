// A center server for the tests: listens on 127.0.0.1 on a port of its own
// and is driven step by step from the test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace linkvane::test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

struct WireFrame {
    uint16_t cmd = 0;
    uint32_t sn = 0;
    uint32_t reserved = 0;
    Bytes body;
};

class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return m_port; }
    // The next connection, or -1 when none arrives in time.
    int accept(std::chrono::milliseconds timeout = 5s);
    // Refuses further connections.
    void stopListening();

    static bool sendAll(int connection, const Bytes& bytes);
    static bool readExact(int connection, std::size_t count, Bytes* out,
                          std::chrono::milliseconds timeout = 5s);
    static bool readFrame(int connection, WireFrame* out, std::chrono::milliseconds timeout = 5s);
    static void closeGracefully(int connection);
    static void reset(int connection); // the peer sees a socket error

  private:
    int m_listener = -1;
    uint16_t m_port = 0;
};

// A new empty folder in the temporary directory, or "" on failure.
std::string makeTempDir(const char* prefix);

// A framed message as a server sends it.
Bytes frameBytes(uint16_t cmd, uint32_t sn, const Bytes& body, uint32_t dalen);
Bytes frameBytes(uint16_t cmd, uint32_t sn, const Bytes& body);

} // namespace linkvane::test
