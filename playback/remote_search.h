// The six-step search of one day on a device's card: each step asks for a
// four-hour window and is advanced by the device's reply, which arrives on
// the command receive thread; the page's 100 ms timer sends the next step
// and fills the list after the sixth reply.
//
// Every step waits a bounded time for its reply: a device that never
// answers (or only with damaged replies) ends the search with what it has
// sent so far, and the page says so. One lock guards the flags, the
// device's step count and, with the store's own lock inside it, the store.
#pragma once

#include "device/device_record.h"
#include "playback/record_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace pelorin {

class RemoteSearch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultStepWait{5000};

    explicit RemoteSearch(RecordStore& store) : m_store(store) {}

    // Starts a search on `dev` (its step count back to 0); false when one
    // is already running.
    bool begin(DeviceRecord& dev);
    // Ends the search at once (device or file type changed, page left, a
    // step could not be sent); no list is filled.
    void cancel();
    bool searching() const;

    // A 0x0319 reply from `device` while `current` is the page's device.
    // Returns true when it counted as a step.
    bool onReply(int device, int current, DeviceRecord& dev, const uint8_t* payload, uint32_t length);

    // What the timer has to do now.
    struct Due {
        bool sendStep = false; // send step `step`
        int step = 0;
        bool fillList = false; // the sixth reply is in
        bool timedOut = false; // step `step` had no usable reply in time: the search ended
    };
    Due poll(const DeviceRecord& dev, Clock::time_point now);
    // The timer sent a step (its reply wait starts now).
    void stepSent(Clock::time_point now);

    void setStepWait(std::chrono::milliseconds wait) { m_stepWait = wait; }

  private:
    RecordStore& m_store;
    mutable std::mutex m_lock;
    bool m_searching = false;
    bool m_nextStep = false;
    bool m_listReady = false;
    Clock::time_point m_stepDeadline{};
    std::chrono::milliseconds m_stepWait = kDefaultStepWait;
};

} // namespace pelorin
