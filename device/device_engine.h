// The long-lived worker threads of the engine: command receive, playback
// data receive and two reconnect supervisors. Started once by the main
// window; stopped by clearing store.running, then joined before sessions and
// records are released.
#pragma once

#include "device/client_info.h"
#include "device/session_timing.h"

#include <atomic>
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
    // Clears running, breaks connects in progress (again and again, until
    // every thread has left its loop) and joins every thread. A read that
    // waits on a session returns at its own time-out.
    void stop();
    bool started() const { return !m_threads.empty(); }

private:
    ClientInfo& m_store;
    const SessionTiming m_timing;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_active{0};
};

} // namespace pelorin
