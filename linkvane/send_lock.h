// The lock framed senders take before using a connection's send buffer: a
// set/reset flag with a bounded wait, like an auto-reset event created set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace linkvane {

class SendLock {
  public:
    // True when taken; false when still held by another sender after `wait`.
    bool take(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_released.wait_for(lock, wait, [this] { return !m_taken; })) return false;
        m_taken = true;
        return true;
    }
    void give() {
        {
            std::lock_guard lock(m_mutex);
            m_taken = false;
        }
        m_released.notify_one();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_taken = false;
};

} // namespace linkvane
