// The long-lived worker threads of the engine: command receive, playback
// data receive and two reconnect supervisors. Started once by the main
// window; stopped by clearing store.running, then joined before sessions and
// records are released.
#pragma once

#include "device/client_info.h"
#include "device/session_timing.h"

#include <thread>
#include <vector>

namespace pelorin {

class DeviceEngine {
public:
    explicit DeviceEngine(ClientInfo& store, SessionTiming timing = {}) : m_store(store), m_timing(timing) {}
    DeviceEngine(const DeviceEngine&) = delete;
    DeviceEngine& operator=(const DeviceEngine&) = delete;
    ~DeviceEngine() { stop(); }

    // Starts the four threads in the program's order.
    void start();
    // Clears running and joins every thread. Threads inside a P2P call return
    // once the call does: callers break connects and close sessions first
    // when they cannot wait for the call's own time-out.
    void stop();
    bool started() const { return !m_threads.empty(); }

private:
    ClientInfo& m_store;
    const SessionTiming m_timing;
    std::vector<std::thread> m_threads;
};

} // namespace pelorin
