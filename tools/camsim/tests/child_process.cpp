/*
 * Helpers for tests that run programs of the build as child processes. binPath finds a program
 * beside the running test through /proc/self/exe. ChildProcess forks, points the child's standard
 * output and error at a file and execs the program. waitForLine polls that file until a matching
 * line shows up, and the destructor sends SIGTERM, then reaps the child and escalates to SIGKILL
 * after 5 s.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace camsim::test {

std::string binPath(const std::string& program) {
    char self[PATH_MAX] = {};
    // readlink adds no terminator, so n is used as the length; on failure "./x" makes the result
    // "./" + program.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + program;
}

std::string makeTempDir() {
    char pattern[] = "/tmp/camsim-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    // If mkdtemp fails, /tmp itself is used.
    return dir ? dir : "/tmp";
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outPath)
    : m_outPath(outPath) {
    std::vector<char*> argv;
    // execv takes char* const*, hence the casts; the strings outlive the exec.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // If the file can't be opened, the child keeps the test's own output.
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the parent's atexit handlers and stdio
        // flushes in the child.
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    // A failed fork leaves -1, so no signal goes out.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // 100 polls 50 ms apart give the child 5 s to stop.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL); // it did not stop within 5 s
    waitpid(m_pid, &status, 0);
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds wait) const {
    auto end = std::chrono::steady_clock::now() + wait;
    do {
        // The file is reopened on every pass to see new output; rfind(prefix, 0) only matches at
        // the line's start.
        std::ifstream in(m_outPath);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

} // namespace camsim::test
