// The LAN search thread against cameras on loopback: a scripted responder
// for the answers a real camera would never send, camsim for the real one,
// and one search across a veth pair between two network namespaces of the
// test's own.
#include "devices/lan_search.h"
#include "devices/tests/lan_responder.h"
#include "tests/support/sim_world.h"

#include <P2P_API.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace pelorin;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

std::vector<std::string> uidsOf(const LanSearch& search) {
    std::vector<std::string> uids;
    for (const LanAnswer& a : search.found())
        uids.push_back(a.uid());
    return uids;
}

LanSearch::KnownUids stored(std::vector<std::string> uids) {
    return [uids] { return uids; };
}

// Starts a program with its output on a pipe; the pid, or -1.
pid_t spawnWithOutput(const std::vector<std::string>& args, int& outFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    outFd = fds[0];
    return pid;
}

bool waitForLine(int fd, const std::string& word, int limitMs) {
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, std::size_t(n));
        if (seen.find(word) != std::string::npos) return true;
    }
    return false;
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(20ms);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A server address on loopback where nothing listens: the cameras stay
// unregistered, which the LAN search does not need.
std::string quietServer() {
    char text[160] = {};
    P2P_MakeServerString(0, "127.0.0.1", 9, text);
    return text;
}

} // namespace

TEST(LanSearch, KeepsEachNewCameraOnce) {
    test::LanResponder camera;
    LanSearch search;
    search.start("127.0.0.255", camera.port(), stored({"STORED-0001", "PREFIXED-CAMERA-9"}));
    ASSERT_TRUE(camera.waitForRequest(2000ms));

    std::vector<uint8_t> wrongMarker = test::LanResponder::Answer("127.0.0.1", "WRONG-MARKER");
    wrongMarker[3] = 0x08 + 1;
    std::vector<uint8_t> shortOne = test::LanResponder::Answer("127.0.0.1", "SHORT-ONE");
    shortOne.resize(279);
    std::vector<uint8_t> unterminated(400, 'U');
    unterminated[2] = 0x01;
    unterminated[3] = 0x08;
    camera.answer({
        test::LanResponder::Answer("127.0.0.1", "NEW-CAMERA-1"),
        test::LanResponder::Answer("127.0.0.1", "NEW-CAMERA-1"), // the same camera twice
        test::LanResponder::Answer("127.0.0.1", "STORED-0001"),  // already stored
        test::LanResponder::Answer("127.0.0.1", "PREFIXED"),     // the beginning of a stored ID
        test::LanResponder::Answer("127.0.0.1", "NEW-CAMERA"),   // the beginning of a found ID
        test::LanResponder::Answer("127.0.0.1", ""),             // no ID at all
        wrongMarker,
        shortOne,
        {},
        unterminated,
        test::LanResponder::Answer("127.0.0.2", "NEW-CAMERA-2"),
    });
    ASSERT_TRUE(waitFor([&] { return search.found().size() >= 3; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(uidsOf(search),
              (std::vector<std::string>{"NEW-CAMERA-1", std::string(24, 'U'), "NEW-CAMERA-2"}));
    EXPECT_EQ(search.found()[2].address(), "127.0.0.2");
    EXPECT_TRUE(search.takeNewData());
    EXPECT_FALSE(search.takeNewData());
    EXPECT_TRUE(search.running()) << "an empty datagram ended the search";
}

TEST(LanSearch, RefreshResendsAndStopEndsTheThreadQuickly) {
    test::LanResponder camera;
    LanSearch search;
    search.start("127.0.0.255", camera.port(), stored({}));
    ASSERT_TRUE(camera.waitForRequest(2000ms));
    const auto asked = Clock::now();
    search.refresh();
    ASSERT_TRUE(camera.waitForRequest(2000ms));
    EXPECT_LT(Clock::now() - asked, 500ms);
    // The count follows the send, so the camera may hear it first.
    EXPECT_TRUE(waitFor([&] { return search.requestsSent() == 2; }));

    std::this_thread::sleep_for(120ms); // inside the thread's wait
    const auto stopping = Clock::now();
    search.stop();
    EXPECT_LT(Clock::now() - stopping, 500ms);
    EXPECT_FALSE(search.running());
}

TEST(LanSearch, AFloodOfAnswersFillsTheListAndNoMore) {
    test::LanResponder camera;
    LanSearch search;
    search.start("127.0.0.255", camera.port(), stored({}));
    ASSERT_TRUE(camera.waitForRequest(2000ms));
    for (int burst = 0; burst < 10; ++burst) {
        std::vector<std::vector<uint8_t>> answers;
        for (int i = 0; i < 100; ++i)
            answers.push_back(
                test::LanResponder::Answer("127.0.0.1", "FLOOD-" + std::to_string(burst * 100 + i)));
        camera.answer(answers);
        std::this_thread::sleep_for(10ms); // the receive buffer holds about 200 such datagrams
    }
    ASSERT_TRUE(waitFor([&] { return search.found().size() == kLanFoundMax; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(search.found().size(), kLanFoundMax);
    EXPECT_TRUE(search.running());
    search.refresh();
    EXPECT_TRUE(camera.waitForRequest(1000ms)) << "the search stops answering Refresh once the list is full";
}

TEST(LanSearch, AnAddressWithoutADotGivesNoSearch) {
    LanSearch search;
    search.start("localhost", kLanSearchPort, stored({}));
    EXPECT_TRUE(waitFor([&] { return !search.running(); }, 1000ms));
    EXPECT_EQ(search.requestsSent(), 0);
}

TEST(LanSearch, FindsCamsimCamerasOnLoopback) {
    const uint16_t port = test::FreeUdpPort();
    const std::string camsim = test::programDir() + "/camsim";
    int out = -1;
    const pid_t pid =
        spawnWithOutput({camsim, "--server", quietServer(), "--camera", "uid=LAN-CAM-0001,password=pw",
                         "--camera", "uid=LAN-CAM-0002,password=pw", "--camera",
                         "uid=LAN-CAM-0003,password=pw", "--lan", "loopback:" + std::to_string(port)},
                        out);
    ASSERT_GT(pid, 0);
    // The responder is up once camsim names its address; these cameras never
    // reach a P2P server, so camsim does not say "ready".
    const bool ready = waitForLine(out, "lan-search ", 20000);
    LanSearch search;
    if (ready) {
        search.start("127.0.0.255", port, stored({"LAN-CAM-0002"}));
        EXPECT_TRUE(waitFor([&] { return search.found().size() >= 2; }));
        std::this_thread::sleep_for(100ms);
        search.refresh(); // the same cameras again: still one entry each
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(uidsOf(search), (std::vector<std::string>{"LAN-CAM-0001", "LAN-CAM-0003"}));
        if (!search.found().empty()) {
            EXPECT_EQ(search.found()[0].address(), "127.0.0.1");
        }
    }
    search.stop();
    endProcess(pid);
    close(out);
    ASSERT_TRUE(ready) << "camsim did not start";
}

// Two namespaces joined by a veth pair: the search sends a real subnet
// broadcast from one, camsim answers from the other.
class NamespacePair {
  public:
    NamespacePair() {
        const std::string id = std::to_string(getpid() % 100000);
        m_viewer = "pelv" + id;
        m_camera = "pelc" + id;
        m_ok = run("ip netns add " + m_viewer) && run("ip netns add " + m_camera) &&
               run("ip link add v" + id + " netns " + m_viewer + " type veth peer name c" + id + " netns " +
                   m_camera) &&
               run(inViewer("ip addr add 10.213.77.1/24 dev v" + id)) &&
               run(inCamera("ip addr add 10.213.77.2/24 dev c" + id)) &&
               run(inViewer("ip link set v" + id + " up")) && run(inCamera("ip link set c" + id + " up")) &&
               run(inViewer("ip link set lo up")) && run(inCamera("ip link set lo up"));
    }
    ~NamespacePair() {
        run("ip netns del " + m_viewer);
        run("ip netns del " + m_camera);
    }
    bool ok() const { return m_ok; }
    const std::string& viewer() const { return m_viewer; }
    const std::string& camera() const { return m_camera; }

  private:
    static bool run(const std::string& command) {
        return std::system((command + " 2>/dev/null").c_str()) == 0;
    }
    std::string inViewer(const std::string& c) const { return "ip netns exec " + m_viewer + " " + c; }
    std::string inCamera(const std::string& c) const { return "ip netns exec " + m_camera + " " + c; }

    std::string m_viewer, m_camera;
    bool m_ok = false;
};

TEST(LanSearch, SubnetBroadcastReachesACameraInAnotherNamespace) {
    NamespacePair pair;
    if (!pair.ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and ip netns); not tested";

    int out = -1;
    const pid_t pid = spawnWithOutput({"ip", "netns", "exec", pair.camera(), test::programDir() + "/camsim",
                                       "--server", "AAAAAAAAAAAAAAAA", "--camera",
                                       "uid=NETNS-CAM-01,password=pw", "--lan", "0.0.0.0:18523"},
                                      out);
    ASSERT_GT(pid, 0);
    // The responder is up once camsim names its address; these cameras never
    // reach a P2P server, so camsim does not say "ready".
    const bool ready = waitForLine(out, "lan-search ", 20000);
    std::vector<std::string> found;
    if (ready) {
        // The search thread is made by a thread that has entered the viewer's
        // namespace, so its socket lives there.
        std::thread viewer([&] {
            const int ns = open(("/var/run/netns/" + pair.viewer()).c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
            close(ns);
            LanSearch search;
            search.start("10.213.77.255", kLanSearchPort, stored({}));
            waitFor([&] { return !search.found().empty(); }, 3000ms);
            found = uidsOf(search);
            search.stop();
        });
        viewer.join();
    }
    endProcess(pid);
    close(out);
    ASSERT_TRUE(ready) << "camsim did not start in its namespace";
    EXPECT_EQ(found, std::vector<std::string>{"NETNS-CAM-01"});
}
