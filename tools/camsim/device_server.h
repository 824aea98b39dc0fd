// Puts the cameras on the P2P service: one listening thread per camera and,
// per accepted viewer session, a sender thread that owns the session and
// two readers (commands on channel 0, talk-back on channel 1).
#pragma once

#include "camera.h"
#include "event_log.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

class DeviceServer {
  public:
    DeviceServer(std::vector<std::unique_ptr<Camera>>& cameras, std::string serverString, EventLog& log);
    ~DeviceServer();
    void start();
    void stop();
    // UIDs of the cameras that are online now.
    std::vector<std::string> onlineUids();

    struct Live; // one viewer session and its threads

  private:
    void listenLoop(Camera& camera);
    void runSession(Camera& camera, Live& live);
    // Reads messages (a header with the payload length at offset 4, then the
    // payload) from one channel until the session ends.
    void readMessages(Camera& camera, Live& live, int channel, size_t headSize,
                      const std::function<void(ByteView, ByteView)>& handle);
    void readCommands(Camera& camera, Live& live);
    void readTalk(Camera& camera, Live& live);
    bool send(Camera& camera, Live& live, const Outgoing& o, uint64_t frames = 1);
    bool sendBatched(Camera& camera, Live& live, std::vector<Outgoing>& out);
    void log(Camera& camera, Live& live, const char* event, int channel = -1, int64_t code = -1,
             const std::string& hex = {}, const std::string& detail = {});
    void reapFinished();

    std::vector<std::unique_ptr<Camera>>& m_cameras;
    std::string m_server;
    EventLog& m_log;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_nextSession{1};
    std::vector<std::thread> m_listeners;
    std::mutex m_sessionsMutex;
    std::list<std::unique_ptr<Live>> m_sessions;
};

} // namespace camsim
