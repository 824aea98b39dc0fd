/*
 * Tests the diagnostics helpers and their neighbours: the log prefix, whole lines from four
 * concurrent writers, trace routing and the 512-byte cut, path cutting, folder creation, the
 * single-instance lock across forked processes, crash reports on fatal signals and the LAN
 * broadcast address. Tests that touch files use DiagnosticsTest, which points the XDG state and
 * runtime folders at a fresh temporary folder. Tests that need separate processes fork through
 * inChild.
 */
#include "app/crash_handler.h"
#include "app/diagnostics.h"
#include "app/instance_start.h"
#include "app/lan_broadcast.h"
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorin;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own XDG folders so the log, lock and crash report of
// one test never meet another's.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-diag-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, and the result is copied into m_root before
        // pattern goes out of scope.
        m_root = mkdtemp(pattern);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    }
    void TearDown() override {
        // The log must be closed before the next test, because OpenLog keeps a log that is already
        // open in the previous test's folder.
        CloseLog();
        fs::remove_all(m_root);
    }
    fs::path stateFile(const char* name) const { return m_root / "state" / "Pelorin" / name; }
    fs::path m_root;
};

// Runs `body` in a child process and returns its wait status.
template <typename Body> int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit(0) without running the test framework's exit code. A body
        // that raises a signal or calls _exit itself sets the status instead.
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(LogPrefix, FieldsAreNotPaddedExceptMilliseconds) {
    struct Case {
        int h, m, s, ms;
        const char* expected;
    } cases[] = {
        {9, 5, 3, 7, "9-5-3  007  "},
        {0, 0, 0, 0, "0-0-0  000  "},
        {23, 59, 59, 999, "23-59-59  999  "},
    };
    for (const Case& c : cases) {
        char prefix[16];
        FormatLogPrefix(prefix, c.h, c.m, c.s, c.ms);
        EXPECT_STREQ(prefix, c.expected);
    }
}

TEST_F(DiagnosticsTest, LogStartsWithBannerAndKeepsLinesWhole) {
    ASSERT_TRUE(OpenLog());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            // Four writers times 200 lines gives the 800 whole lines counted below.
            for (int i = 0; i < 200; ++i) WriteLog("writer %d line %d\n", t, i);
        });
    }
    for (auto& w : writers) w.join();
    CloseLog();
    WriteLog("after close\n"); // must be dropped silently

    const std::string log = readFile(stateFile("pelvolog.txt"));
    // The banner must start the file, with the space after its newline included.
    const std::regex banner(R"(^\d{1,2}-\d{1,2}-\d{1,2}  \d{3}  init client log\n )");
    EXPECT_TRUE(std::regex_search(log, banner)) << log.substr(0, 80);

    const std::regex line(R"(\d{1,2}-\d{1,2}-\d{1,2}  \d{3}  writer \d line \d+\n)");
    const auto count = std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
    EXPECT_EQ(count, 800);
    EXPECT_EQ(log.find("after close"), std::string::npos);
}

TEST_F(DiagnosticsTest, TraceGoesToSinkNotLog) {
    ASSERT_TRUE(OpenLog());
    std::string traced;
    SetTraceSink([&](const char* message) { traced += message; });
    Trace("LiveAv::OpenAV %d  sech=%d\n", 3, 7);
    // 2000 characters are cut to 511 by the message buffer.
    Trace("%s", std::string(2000, 'x').c_str());
    SetTraceSink(nullptr);
    EXPECT_EQ(traced.substr(0, 25), "LiveAv::OpenAV 3  sech=7\n");
    EXPECT_EQ(traced.size(), 25u + 511u); // cut to the 512-byte buffer
    CloseLog();
    EXPECT_EQ(readFile(stateFile("pelvolog.txt")).find("OpenAV"), std::string::npos);
}

TEST(FormatPath, CutsAndTerminates) {
    char path[kPathBufferSize];
    // 23 characters of folder plus 11 of "/clientinfo" make 34.
    EXPECT_EQ(FormatPath(path, "%s/clientinfo", "/home/u/.config/Pelorin"), 34);
    EXPECT_STREQ(path, "/home/u/.config/Pelorin/clientinfo");
    EXPECT_EQ(FormatPath(path, "%s", std::string(400, 'a').c_str()), 259);
    EXPECT_EQ(std::string(path), std::string(259, 'a'));
}

TEST_F(DiagnosticsTest, MakeFolderChainCreatesEveryLevel) {
    const fs::path deep = m_root / "rec" / "cam one" / "20261212";
    MakeFolderChain(deep.c_str());
    EXPECT_TRUE(fs::is_directory(deep));
    MakeFolderChain(deep.c_str()); // all exist: nothing happens
    EXPECT_TRUE(fs::is_directory(deep));
    MakeFolderChain("relative/path"); // not absolute: ignored
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(DiagnosticsTest, SecondInstanceLeavesTheFirstOnesLogAlone) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // The first child takes the instance lock and writes a log line. It reports success through
    // one pipe and waits on the other until released.
    const pid_t first = fork();
    if (first == 0) {
        bool ok = StartInstance();
        WriteLog("first instance running\n");
        char byte = ok ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);

    // This process plays the second copy while the first holds the lock.
    const int second = inChild([] { _exit(StartInstance() ? 1 : 0); });
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0);
    // The refused copy must not have truncated the first copy's log.
    EXPECT_NE(readFile(stateFile("pelvolog.txt")).find("first instance running"), std::string::npos);

    (void)!write(release[1], &byte, 1);
    waitpid(first, nullptr, 0);
    // The first copy is gone: a new copy may start.
    const int third = inChild([] { _exit(StartInstance() ? 0 : 1); });
    EXPECT_TRUE(WIFEXITED(third) && WEXITSTATUS(third) == 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(DiagnosticsTest, FatalSignalWritesCrashReport) {
    const fs::path report = stateFile("Pelorin.dmp");
    fs::create_directories(report.parent_path());
    // The older content proves that each crash report replaces the file rather than appending to
    // it.
    std::ofstream(report) << "an older report";

    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGSEGV, "SEGV"}, {SIGABRT, "ABRT"}, {SIGFPE, "FPE"}};
    for (const Case& c : cases) {
        // Each case forks a fresh child that installs the handler and raises the signal. The
        // report is read after each one.
        const int status = inChild([&] {
            InstallCrashHandler();
            raise(c.signal);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        // The handler re-raises with the default action restored, so the child ends by the same
        // signal.
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string text = readFile(report);
        EXPECT_NE(text.find("signal " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:"), std::string::npos);
        EXPECT_NE(text.find("memory map:"), std::string::npos);
        EXPECT_EQ(text.find("an older report"), std::string::npos);
    }
}

TEST(LanBroadcast, LastPartBecomes255) {
    struct Case {
        const char* lan;
        const char* broadcast;
    } cases[] = {
        {"192.168.1.23", "192.168.1.255"},
        {"127.0.0.1", "127.0.0.255"},
        {"10.0.0.0", "10.0.0.255"},
        {"", "127.0.0.255"},       // no network: stay on this machine
        {"nodots", "127.0.0.255"},
    };
    // The last dotted part becomes 255. Empty or dotless input falls back to 127.0.0.255.
    for (const Case& c : cases) EXPECT_EQ(BroadcastAddressFor(c.lan), c.broadcast) << c.lan;
}
