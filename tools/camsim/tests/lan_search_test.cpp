/*
 * Tests the LAN search responder over real UDP sockets on loopback. A fixture starts the responder
 * on a free port with two uids, sends datagrams from its own socket, and collects whatever answers
 * arrive within a wait. Only the exact four-byte request gets answers. Each listed uid gets its
 * own 280-byte answer, with the responder's address at offset 4 and the uid at offset 256.
 */
#include "lan_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace camsim {
namespace {

class LanSearch : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto port = m_responder.start(error);
        ASSERT_TRUE(port) << error;
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(uint16_t(*port));
        inet_pton(AF_INET, "127.0.0.1", &m_to.sin_addr);
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    }
    void TearDown() override { close(m_socket); }
    void send(std::vector<uint8_t> d) {
        sendto(m_socket, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof m_to);
    }
    std::vector<std::vector<uint8_t>> receive(int waitMs) {
        // Reading continues until a whole waitMs passes with nothing pending, so the wait restarts
        // after every datagram. Each read takes up to 4096 bytes.
        std::vector<std::vector<uint8_t>> got;
        pollfd p{m_socket, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            std::vector<uint8_t> buf(4096);
            ssize_t n = recv(m_socket, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            buf.resize(size_t(n));
            got.push_back(buf);
        }
        return got;
    }

    std::vector<std::string> m_uids{"PELO-000001-SIMCM", "PELO-000002-SIMCM"};
    // Port 0 lets start pick a free port. The callback returns m_uids, which is declared before
    // the responder and so is constructed first.
    LanSearchResponder m_responder{"127.0.0.1", 0, [this] { return m_uids; }};
    sockaddr_in m_to{};
    int m_socket = -1;
};

TEST_F(LanSearch, AnswersTheRequestOncePerCamera) {
    send({0x59, 0x48, 0x01, 0x01});
    auto answers = receive(500);
    ASSERT_EQ(answers.size(), 2u);
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& a = answers[i];
        ASSERT_GE(a.size(), 280u);
        EXPECT_EQ(a[2], 0x01);
        EXPECT_EQ(a[3], 0x08);
        EXPECT_STREQ(reinterpret_cast<const char*>(&a[4]), "127.0.0.1");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[256])), m_uids[i]);
    }
}

TEST_F(LanSearch, IgnoresAnythingElse) {
    // A different fourth byte, a truncated request, a request with one extra byte, and an
    // unrelated one: none of them may get an answer.
    const std::vector<std::vector<uint8_t>> others = {{0x59, 0x48, 0x01, 0x02},
                                                      {0x59, 0x48, 0x01},
                                                      {0x59, 0x48, 0x01, 0x01, 0x00},
                                                      {0x00, 0x00, 0x00, 0x00}};
    for (const auto& d : others)
        send(d);
    EXPECT_TRUE(receive(300).empty());
}

TEST(LanSearchLoopback, HearsTheLoopbackBroadcastAddress) {
    // Bound with kLoopbackOnly, the responder must still hear a datagram sent to 127.0.0.255.
    // Sending to that address needs SO_BROADCAST on the sending socket.
    LanSearchResponder responder{kLoopbackOnly, 0, [] { return std::vector<std::string>{"AIDEMO-0001"}; }};
    std::string error;
    auto port = responder.start(error);
    ASSERT_TRUE(port) << error;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(*port));
    inet_pton(AF_INET, "127.0.0.255", &to.sin_addr);
    const uint8_t request[] = {0x59, 0x48, 0x01, 0x01};
    sendto(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{s, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 1000), 0);
    uint8_t answer[512];
    EXPECT_EQ(recv(s, answer, sizeof answer, 0), 280);
    EXPECT_STREQ(reinterpret_cast<const char*>(&answer[4]), "127.0.0.1");
    close(s);
}

TEST(LanSearchAnswer, LongUidIsCutToFitWithItsTerminator) {
    // A 40-character uid is cut to 23 characters so that, with its terminator, it fills the 24
    // bytes from offset 256 to the end of the 280-byte answer.
    auto a = lanSearchAnswer("127.0.0.1", std::string(40, 'U'));
    EXPECT_EQ(a.size(), 280u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&a[256])), 23u);
}

} // namespace
} // namespace camsim
