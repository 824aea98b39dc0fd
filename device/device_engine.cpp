#include "device/device_engine.h"

#include "device/receive_threads.h"
#include "device/reconnect_supervisor.h"

#include <P2P_API.h>

#include <chrono>

namespace pelorin {

void DeviceEngine::start() {
    if (started()) return;
    m_store.running = true;
    const auto run = [this](void (*body)(ClientInfo&, const SessionTiming&)) {
        ++m_active;
        m_threads.emplace_back([this, body] {
            body(m_store, m_timing);
            --m_active;
        });
    };
    run(ThreadRecvIOCtrl);
    run(ThreadRecvRecData);
    run(ReconnectSupervisor);
    run(ReconnectSupervisor);
}

void DeviceEngine::stop() {
    m_store.running = false;
    // A connect that began just before running was cleared is not ended by
    // an earlier break: break again until every thread has left its loop.
    while (m_active > 0) {
        P2P_Connect_Break();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

} // namespace pelorin
