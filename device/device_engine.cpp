#include "device/device_engine.h"

#include "device/receive_threads.h"
#include "device/reconnect_supervisor.h"

namespace pelorin {

void DeviceEngine::start() {
    if (started()) return;
    m_store.running = true;
    m_threads.emplace_back([this] { ThreadRecvIOCtrl(m_store, m_timing); });
    m_threads.emplace_back([this] { ThreadRecvRecData(m_store, m_timing); });
    m_threads.emplace_back([this] { ReconnectSupervisor(m_store, m_timing); });
    m_threads.emplace_back([this] { ReconnectSupervisor(m_store, m_timing); });
}

void DeviceEngine::stop() {
    m_store.running = false;
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

} // namespace pelorin
