// Runs a real p2pserver on an ephemeral loopback port for a test, and can
// stop and restart it on the same port.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace p2ptest {

class ServerProcess {
  public:
    ServerProcess(); // starts it; port() is known when this returns
    ~ServerProcess();
    void kill();     // SIGKILL and reap
    int terminate(); // SIGTERM, reap; the wait status
    void restart();  // start again on the same port
    unsigned port() const { return port_; }
    std::string initString(int family = 0) const;

  private:
    void start(unsigned port);
    pid_t pid_ = -1;
    unsigned port_ = 0;
    std::string dir_;
};

// Path of a program built next to the tests (same bin directory).
std::string programPath(const char* name);

// Runs `name args...` as a child; returns its pid.
pid_t spawn(const std::string& path, const std::vector<std::string>& args);

} // namespace p2ptest
