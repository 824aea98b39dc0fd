/*
 * Starts and ends the processes of a test world: a p2pserver that writes its chosen port to a
 * file, then camsim processes pointed at that server, each with an events log and a control socket
 * in the world's folder. The constructor waits for the port file and then publishes the server
 * strings in the environment. startCameras waits for a camsim to print "ready" and keeps draining
 * its output. Pids are mapped to serial numbers so the event and control paths can be found later,
 * and the destructor kills the cameras before stopping the server and removing the folder.
 */
#include "tests/support/sim_world.h"

#include <P2P_API.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelorin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the program with path as argv[0] and inherits this process's environment. A non-negative
// stdoutFd becomes the child's standard output. Returns -1 when spawning fails.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Signals the process and reaps it, blocking until it exits. Pids of zero or below are skipped, so
// the -1 of a failed spawn never reaches kill, where it would address every process.
void endProcess(pid_t pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
}

// Reads lines from `fd` until one equals `want` or the time is up.
bool waitForLine(int fd, const std::string& want, int timeoutMs) {
    std::string pending;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 50 ms at a time so the deadline is checked again; a timeout or poll error
        // just loops.
        if (::poll(&p, 1, 50) <= 0) continue;
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // End of file or a read error means the writer is gone, so the line can no longer come.
        if (got <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(got));
        // Checks every complete line in the buffer; a partial last line stays for the next read.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            if (pending.substr(0, nl) == want) return true;
            pending.erase(0, nl + 1);
        }
    }
    return false;
}

} // namespace

std::string programDir() {
    // Resolves the running executable through the Linux /proc link.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

SimWorld::SimWorld() {
    char pattern[] = "/tmp/pelorin-world-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    const std::string portFile = m_dir + "/server.port";
    // Port 0 lets the server pick a free port. It reports that port through the file, which is
    // polled every 10 ms for up to 10 seconds.
    m_server = spawnProgram(programDir() + "/p2pserver", {"--listen", "127.0.0.1:0", "--port-file", portFile}, -1);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && m_port == 0) {
        std::ifstream in(portFile);
        unsigned port = 0;
        // The file may exist before its number is written, so a failed or zero read just retries.
        if (in >> port && port > 0) m_port = port;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_port == 0) throw std::runtime_error("p2pserver did not start");
    setenv("PELORIN_P2P_INIT_0", serverString(0).c_str(), 1);
    setenv("PELORIN_P2P_INIT_1", serverString(1).c_str(), 1);
}

SimWorld::~SimWorld() {
    for (pid_t pid : m_cameras) endProcess(pid, SIGKILL);
    endProcess(m_server, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string SimWorld::serverString(int family) const {
    char out[160] = {};
    P2P_MakeServerString(family, "127.0.0.1", static_cast<uint16_t>(m_port), out);
    return out;
}

pid_t SimWorld::startCameras(const std::vector<std::string>& args) {
    // Each camera gets a fresh serial used in its file names (cam1.events, cam1.control, ...). A
    // serial is used up even when the camera never becomes ready.
    const int id = ++m_cameraSerial;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of other children; the dup2 onto stdout still hands
    // camsim its write end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> all = args;
    const std::string base = m_dir + "/cam" + std::to_string(id);
    // Four option/value pairs are appended with empty values and then filled by index. After the
    // caller's n arguments, the values sit at n+1, n+3, n+5 and n+7.
    for (const char* extra : {"--server", "--events", "--control", "--lan"}) all.push_back(extra), all.push_back("");
    all[args.size() + 1] = serverString(0);
    all[args.size() + 3] = base + ".events";
    all[args.size() + 5] = base + ".control";
    all[args.size() + 7] = "off";
    const pid_t pid = spawnProgram(programDir() + "/camsim", all, pipeFds[1]);
    ::close(pipeFds[1]);
    // Waits up to 20 seconds for a line that is exactly "ready".
    const bool ready = pid > 0 && waitForLine(pipeFds[0], "ready", 20000);
    // Keep reading its output so it never blocks on a full pipe.
    std::thread([fd = pipeFds[0]] {
        char sink[512];
        while (::read(fd, sink, sizeof sink) > 0) {}
        ::close(fd);
    }).detach();
    // A camera that did not become ready is killed and not recorded.
    if (!ready) {
        endProcess(pid, SIGKILL);
        return -1;
    }
    m_cameras.push_back(pid);
    m_cameraIds.emplace_back(pid, id);
    return pid;
}

// Only pids started here and still listed are signalled; any other pid is ignored. The serial
// stays in m_cameraIds, so the events log of an ended camera can still be read.
void SimWorld::stopCameras(pid_t pid, int signal) {
    for (auto it = m_cameras.begin(); it != m_cameras.end(); ++it) {
        if (*it == pid) {
            endProcess(pid, signal);
            m_cameras.erase(it);
            return;
        }
    }
}

std::string SimWorld::eventsPath(pid_t pid) const {
    for (const auto& [p, id] : m_cameraIds) {
        if (p == pid) return m_dir + "/cam" + std::to_string(id) + ".events";
    }
    return {};
}

std::string SimWorld::controlPath(pid_t pid) const {
    for (const auto& [p, id] : m_cameraIds) {
        if (p == pid) return m_dir + "/cam" + std::to_string(id) + ".control";
    }
    return {};
}

// An unknown pid or a missing log yields an empty list.
std::vector<std::string> SimWorld::events(pid_t pid) const {
    std::vector<std::string> lines;
    std::ifstream in(eventsPath(pid));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SimWorld::control(pid_t pid, const std::string& line) {
    const std::string path = controlPath(pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address already
    // supplies.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string text = line + "\n";
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The fault holds once camsim has answered: wait for its "ok" line.
    const timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char c = 0;
    // Reads one byte at a time up to a newline, keeping at most 256 characters. The two-second
    // receive timeout ends the wait when camsim stays silent.
    while (ok && answer.size() < 256 && ::read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    ::close(fd);
    // Success needs the connect and the write to succeed and an answer that begins with "ok".
    return ok && answer.rfind("ok", 0) == 0;
}

} // namespace pelorin::test
