// The store's "running" flag: set while the engine runs, cleared once by the
// close. Clearing it ends at once every sleep taken through sleepFor and every
// wait of the receive threads for data, so no worker holds the close up and
// none has to wake on a timer just to look at the flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelorin {

class RunFlag {
  public:
    RunFlag() = default;
    RunFlag(const RunFlag&) = delete;
    RunFlag& operator=(const RunFlag&) = delete;

    RunFlag& operator=(bool on);
    operator bool() const { return m_on.load(); }

    // Sleeps `ms`, or less once the flag is cleared. Returns the flag.
    bool sleepFor(std::chrono::milliseconds ms) const;

  private:
    std::atomic<bool> m_on{true};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cleared;
};

} // namespace pelorin
