// Server strings: what P2P_Initialize accepts and what the helpers produce.
#include "P2P_API.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds into a 130-byte buffer, room for the longest string (128 characters) and its terminator;
// a result of 0 or below gives an empty string, so a failed build shows up as a size mismatch.
std::string make(int family, const char* ip = "127.0.0.1", uint16_t port = 47100) {
    char buf[130];
    return P2P_MakeServerString(family, ip, port, buf) > 0 ? std::string(buf) : std::string();
}

// Family 0 gives 128 characters and family 1 gives 106, using only the sixteen letters A to P.
// Family 2 and an address that is not a dotted number are refused.
TEST(ServerString, HasTheFamilyLengthAndOnlyLettersAToP) {
    for (int family : {0, 1}) {
        const std::string s = make(family, "10.20.30.40", 65535);
        EXPECT_EQ(s.size(), family == 0 ? 128u : 106u);
        EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos) << s;
    }
    char buf[130];
    EXPECT_EQ(P2P_MakeServerString(2, "127.0.0.1", 1, buf), P2P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(P2P_MakeServerString(0, "localhost", 1, buf), P2P_ERR_INVALID_ARGUMENT);
}

// Each malformed case changes one thing in an otherwise valid family 0 string, so its rejection
// can come only from that change.
TEST(ServerString, InitializeRejectsMalformedStrings) {
    const std::string good = make(0);
    std::string flippedLetter = good;
    flippedLetter[10] = flippedLetter[10] == 'A' ? 'B' : 'A'; // caught by the checksum
    std::string lowerCase = good;
    lowerCase[0] = char(std::tolower(lowerCase[0]));
    std::string outOfRange = good;
    outOfRange[5] = 'Q';
    const struct {
        const char* name;
        std::string text;
        bool null = false;
    } cases[] = {
        {"null", "", true},
        {"empty", ""},
        {"one short", good.substr(1)},
        {"one long", good + "A"},
        {"checksum", flippedLetter},
        {"lower case", lowerCase},
        {"letter Q", outOfRange},
        {"all A", std::string(128, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P2P_Initialize(c.null ? nullptr : c.text.c_str()), P2P_ERR_BAD_SERVER_STRING);
    }
    // Only one initialization can be active: a second call fails while the first holds, and
    // DeInitialize clears it so the next family can start.
    for (int family : {0, 1}) {
        ASSERT_EQ(P2P_Initialize(make(family).c_str()), P2P_OK);
        EXPECT_EQ(P2P_Initialize(make(family).c_str()), P2P_ERR_ALREADY_INITIALIZED);
        EXPECT_EQ(P2P_DeInitialize(), P2P_OK);
    }
    EXPECT_EQ(P2P_DeInitialize(), P2P_ERR_NOT_INITIALIZED);
}

TEST(ServerString, DefaultsComeFromTheEnvironmentOrLoopback) {
    // Both variables are cleared so the loopback defaults do not depend on the test's environment.
    // Setting only the family 1 variable leaves family 0 on its default.
    unsetenv("PELORIN_P2P_INIT_0");
    unsetenv("PELORIN_P2P_INIT_1");
    EXPECT_EQ(P2P_DefaultServerString(0), make(0, "127.0.0.1", P2P_DEFAULT_SERVER_PORT));
    EXPECT_EQ(P2P_DefaultServerString(1), make(1, "127.0.0.1", P2P_DEFAULT_SERVER_PORT));
    EXPECT_EQ(P2P_DefaultServerString(2), nullptr);
    const std::string other = make(1, "127.0.0.2", 4000);
    setenv("PELORIN_P2P_INIT_1", other.c_str(), 1);
    EXPECT_EQ(P2P_DefaultServerString(1), other);
    EXPECT_EQ(P2P_DefaultServerString(0), make(0, "127.0.0.1", P2P_DEFAULT_SERVER_PORT));
    unsetenv("PELORIN_P2P_INIT_1");
}

// Relies on no initialization being active, which the earlier test leaves by ending with
// DeInitialize. The version's top eight bits must be 1.
TEST(ServerString, CallsBeforeInitializeSayNotInitialized) {
    EXPECT_EQ(P2P_ConnectByServer("A-1", 1, 0, nullptr), P2P_ERR_NOT_INITIALIZED);
    EXPECT_EQ(P2P_Listen("A-1", 0, nullptr), P2P_ERR_NOT_INITIALIZED);
    P2P_NetInfo info;
    EXPECT_EQ(P2P_NetworkDetect(&info, 0), P2P_ERR_NOT_INITIALIZED);
    EXPECT_EQ(P2P_GetAPIVersion() >> 24, 1u);
}

} // namespace
