// A small world of real processes for end-to-end tests: a p2pserver on an
// ephemeral loopback port and camsim processes registered with it. The
// server strings go into PELORIN_P2P_INIT_0/1, so code under test that asks
// the P2P library for its default server finds this one. Everything runs in
// a private temporary folder and only the processes started here are ended.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelorin::test {

class SimWorld {
public:
    SimWorld();
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    const std::string& dir() const { return m_dir; }
    unsigned serverPort() const { return m_port; }
    std::string serverString(int family = 0) const;

    // Starts a camsim with these arguments (server, events log, control
    // socket and "--lan off" are added) and waits for it to be ready.
    // Returns its pid, or -1 when it did not become ready.
    pid_t startCameras(const std::vector<std::string>& args);
    // Ends one camsim (SIGKILL by default: a camera that dies).
    void stopCameras(pid_t pid, int signal = 9);
    // Sends "UID|* FAULT VALUE" to the control socket of a camsim and waits
    // for its answer: true once the fault holds.
    bool control(pid_t pid, const std::string& line);

    // Lines of the events log of a camsim so far.
    std::vector<std::string> events(pid_t pid) const;
    std::string eventsPath(pid_t pid) const;

private:
    std::string controlPath(pid_t pid) const;

    std::string m_dir;
    pid_t m_server = -1;
    unsigned m_port = 0;
    std::vector<pid_t> m_cameras;
    int m_cameraSerial = 0;
    std::vector<std::pair<pid_t, int>> m_cameraIds;
};

// Folder of the running test program (programs of the build sit beside it).
std::string programDir();

} // namespace pelorin::test
