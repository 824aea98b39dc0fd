/*
 * Clearing the flag sets it under the mutex before notifying, so no sleepFor wait misses the
 * wake-up. It also breaks the P2P library's wait for readable data.
 */
#include "device/run_flag.h"

#include <P2P_API.h>

namespace pelorin {

RunFlag& RunFlag::operator=(bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_on = on;
    }
    if (!on) {
        m_cleared.notify_all();
        P2P_Wait_Readable_Break();
    }
    return *this;
}

bool RunFlag::sleepFor(std::chrono::milliseconds ms) const {
    std::unique_lock lock(m_mutex);
    // wait_for returns its predicate, which is true once the flag is cleared, so the negation is
    // the flag's value.
    return !m_cleared.wait_for(lock, ms, [this] { return !m_on.load(); });
}

} // namespace pelorin
