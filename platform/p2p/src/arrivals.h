// Process-wide count of data arrivals per channel, across every session, so
// that a thread serving many sessions can sleep until one of them has
// something for it instead of polling each in turn.
//
// Cheap on the receive path: a data frame costs one atomic increment, plus a
// wake-up only while some thread waits on that channel.
#pragma once

#include "P2P_API.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace p2p {

class Arrivals {
  public:
    // Data for `channel` was queued on some session.
    void arrived(uint8_t channel);
    // A session failed or a waiter is to be released: counts on every channel.
    void arrivedEverywhere();
    // The channel's count once it differs from `seen`, or after timeoutMs.
    uint32_t wait(uint8_t channel, uint32_t seen, uint32_t timeoutMs);

  private:
    struct Channel {
        std::atomic<uint32_t> count{0};
        std::atomic<uint32_t> waiters{0};
        std::condition_variable changed;
    };
    std::mutex mu_;
    std::array<Channel, P2P_CHANNELS> ch_;
};

Arrivals& arrivals();

} // namespace p2p
