// Run-time switches: a UNIX stream socket taking lines "UID|* FAULT VALUE"
// (the fault names of the camera descriptions) and answering "ok" or
// "error: ..." per line.
#pragma once

#include "camera.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

// Applies one control line to the cameras; the answer to send back.
std::string applyControlLine(const std::string& line, std::vector<std::unique_ptr<Camera>>& cameras);

class ControlSocket {
  public:
    explicit ControlSocket(std::vector<std::unique_ptr<Camera>>& cameras) : m_cameras(cameras) {}
    ~ControlSocket();
    bool start(const std::string& path, std::string& error);
    void stop();

  private:
    void run();
    std::vector<std::unique_ptr<Camera>>& m_cameras;
    std::string m_path;
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace camsim
