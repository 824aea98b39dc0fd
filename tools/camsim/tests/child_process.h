// Runs a program of the build (p2pserver, camsim) as a child of a test, with
// its standard output in a file the test can wait on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace camsim::test {

std::string binPath(const std::string& program); // next to the running test
std::string makeTempDir();

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outPath);
    ~ChildProcess(); // SIGTERM, then waits
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The first output line starting with `prefix`, waiting at most `wait`.
    std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds wait) const;
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    std::string m_outPath;
};

} // namespace camsim::test
