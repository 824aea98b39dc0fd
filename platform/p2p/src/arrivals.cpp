#include "arrivals.h"

#include <chrono>

namespace p2p {

void Arrivals::arrived(uint8_t channel) {
    Channel& c = ch_[channel];
    c.count.fetch_add(1);
    // A waiter registers before it looks at the count, so either it sees the
    // new count or this sees the waiter. The lock orders the notify after
    // its wait has begun.
    if (c.waiters.load() == 0) return;
    { std::lock_guard lk(mu_); }
    c.changed.notify_all();
}

void Arrivals::arrivedEverywhere() {
    for (uint8_t channel = 0; channel < P2P_CHANNELS; ++channel)
        arrived(channel);
}

uint32_t Arrivals::wait(uint8_t channel, uint32_t seen, uint32_t timeoutMs) {
    Channel& c = ch_[channel];
    if (timeoutMs == 0 || c.count.load() != seen) return c.count.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    c.waiters.fetch_add(1);
    {
        std::unique_lock lk(mu_);
        c.changed.wait_until(lk, deadline, [&] { return c.count.load() != seen; });
    }
    c.waiters.fetch_sub(1);
    return c.count.load();
}

Arrivals& arrivals() {
    static Arrivals* a = new Arrivals; // never destroyed: sessions may outlive exit handlers
    return *a;
}

} // namespace p2p
