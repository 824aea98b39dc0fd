// The p2pserver program itself: its options and its shutdown.
#include "P2P_API.h"
#include "server_process.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>

using namespace p2ptest;

namespace {

struct ServerRun {
    int status;
    std::string out;
};

// Runs p2pserver through the shell with stderr discarded and collects its stdout. The exit code is
// returned, or -1 if the program did not exit normally.
ServerRun runServer(const std::string& args) {
    const std::string cmd = programPath("p2pserver") + " " + args + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), int(buf.size()), pipe.get()))
        out += buf.data();
    // release hands the stream to this explicit pclose so its wait status can be read, and the
    // unique_ptr's deleter is no longer involved.
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(P2PServer, PrintsServerStringsAndRejectsBadOptions) {
    // Expected output comes from the library's own P2P_MakeServerString, so the program must print
    // exactly that string followed by a newline.
    char expected0[130], expected1[130];
    P2P_MakeServerString(0, "127.0.0.1", 4321, expected0);
    P2P_MakeServerString(1, "127.0.0.1", 4321, expected1);
    const struct {
        const char* args;
        int status;
        std::string out;
    } cases[] = {
        {"--print-init 127.0.0.1:4321", 0, std::string(expected0) + "\n"},
        {"--print-init 127.0.0.1:4321 --family 1", 0, std::string(expected1) + "\n"},
        {"--print-init 127.0.0.1:4321 --family 2", 2, ""},
        {"--print-init localhost:4321", 2, ""},
        {"--print-init 127.0.0.1:", 2, ""},
        {"--listen 127.0.0.1:99999", 2, ""},
        {"--bogus", 2, ""},
    };
    // Each rejected option must give exit status 2 and print nothing on stdout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ServerRun r = runServer(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(P2PServer, EndsCleanlyOnSigterm) {
    ServerProcess server; // returns once it listens
    const int status = server.terminate();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
