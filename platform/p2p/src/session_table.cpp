/*
 * Hands out int32 handles for sessions stored in a fixed table of P2P_MAX_SESSIONS slots, all
 * under one mutex. A handle is a generation in the high bits and a slot index in the low 10; find
 * and take accept it only if the slot's current generation matches.
 */
#include "session_table.h"

#include "P2P_API.h"

namespace p2p {
namespace {
constexpr int kSlotBits = 10; // 1024 slots
static_assert((1 << kSlotBits) == P2P_MAX_SESSIONS);
// 21 generation bits above 10 index bits stay below bit 31; generation 3 in slot 5 gives handle
// 3077.
constexpr uint32_t kGenMask = (1u << (31 - kSlotBits)) - 1; // handles stay positive
} // namespace

SessionTable::SessionTable() : slots_(P2P_MAX_SESSIONS) {}

int32_t SessionTable::add(std::shared_ptr<Session> s) {
    std::lock_guard lk(mu_);
    for (size_t i = 0; i < slots_.size(); ++i) {
        // Searches round-robin from after the last slot used.
        const size_t idx = (nextSlot_ + i) % slots_.size();
        Slot& slot = slots_[idx];
        if (slot.session) continue;
        nextGen_ = (nextGen_ + 1) & kGenMask;
        slot.session = std::move(s);
        slot.gen = nextGen_;
        nextSlot_ = idx + 1; // reuse slots late, so stale handles stay stale longer
        return int32_t((slot.gen << kSlotBits) | uint32_t(idx));
    }
    return P2P_ERR_TOO_MANY_SESSIONS;
}

std::shared_ptr<Session> SessionTable::find(int32_t handle) {
    if (handle < 0) return nullptr;
    std::lock_guard lk(mu_);
    // The low 10 bits select the slot, so any non-negative handle indexes in range.
    const Slot& slot = slots_[uint32_t(handle) & (P2P_MAX_SESSIONS - 1)];
    if (slot.gen != (uint32_t(handle) >> kSlotBits)) return nullptr;
    return slot.session;
}

std::shared_ptr<Session> SessionTable::take(int32_t handle) {
    if (handle < 0) return nullptr;
    std::lock_guard lk(mu_);
    Slot& slot = slots_[uint32_t(handle) & (P2P_MAX_SESSIONS - 1)];
    if (slot.gen != (uint32_t(handle) >> kSlotBits)) return nullptr;
    // The slot keeps its generation after the move, so the same handle then finds an empty slot
    // and yields null.
    return std::move(slot.session);
}

std::vector<std::shared_ptr<Session>> SessionTable::takeAll() {
    std::lock_guard lk(mu_);
    std::vector<std::shared_ptr<Session>> all;
    for (Slot& slot : slots_)
        if (slot.session) all.push_back(std::move(slot.session));
    return all;
}

} // namespace p2p
