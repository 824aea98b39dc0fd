/*
 * Runs helper programs for the tests: it finds them in P2P_TEST_BIN_DIR or beside the test binary
 * and starts them with fork and execv. A ServerProcess owns one p2pserver. The constructor makes a
 * temporary directory and starts the server on port 0, and start polls the port file the server
 * writes until it holds a nonzero port. restart reuses the recorded port, so init strings built
 * earlier still name the server. kill and terminate reap the child and set pid_ to -1, so repeated
 * calls do nothing.
 */
#include "server_process.h"

#include "P2P_API.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace p2ptest {

std::string programPath(const char* name) {
    if (const char* dir = std::getenv("P2P_TEST_BIN_DIR")) return std::string(dir) + "/" + name;
    char self[4096];
    // readlink does not terminate the string, so n sets the length. If readlink fails the path is
    // empty, rfind gives npos, npos + 1 wraps to 0, and the bare name is returned.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Keep test output readable: children's chatter goes nowhere.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (!std::getenv("P2P_TEST_VERBOSE")) dup2(null, 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

ServerProcess::ServerProcess() {
    char tmpl[] = "/tmp/p2ptest.XXXXXX";
    dir_ = mkdtemp(tmpl);
    start(0);
}

ServerProcess::~ServerProcess() {
    kill();
    std::remove((dir_ + "/port").c_str());
    rmdir(dir_.c_str());
}

void ServerProcess::start(unsigned port) {
    const std::string portFile = dir_ + "/port";
    // Removing the old port file first stops the loop from reading a port from the previous run.
    std::remove(portFile.c_str());
    pid_ = spawn(programPath("p2pserver"),
                 {"--listen", "127.0.0.1:" + std::to_string(port), "--port-file", portFile});
    // Up to 500 polls about 10 ms apart, roughly 5 s, before the start is given up.
    for (int i = 0; i < 500; ++i) {
        std::ifstream f(portFile);
        unsigned p = 0;
        if (f >> p && p) {
            port_ = p;
            return;
        }
        int status;
        // A server that exited before writing its port is reaped without blocking and started
        // again after 50 ms. The respawn counts toward the 500 polls.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The old port may linger in TIME_WAIT users; try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pid_ = spawn(programPath("p2pserver"),
                         {"--listen", "127.0.0.1:" + std::to_string(port), "--port-file", portFile});
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("p2pserver did not start");
}

void ServerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int ServerProcess::terminate() {
    int status = -1;
    if (pid_ <= 0) return status;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

// Restarting on port_ instead of 0 keeps the fixture's init string pointing at the new server.
void ServerProcess::restart() {
    kill();
    start(port_);
}

std::string ServerProcess::initString(int family) const {
    char buf[130];
    P2P_MakeServerString(family, "127.0.0.1", uint16_t(port_), buf);
    return buf;
}

} // namespace p2ptest
