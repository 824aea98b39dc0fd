// Maps int32 handles to sessions. A handle carries a generation so a stale
// handle of a closed session never reaches a newer session in the same slot.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace p2p {

class Session;

class SessionTable {
  public:
    SessionTable();
    int32_t add(std::shared_ptr<Session> s); // handle, or P2P_ERR_TOO_MANY_SESSIONS
    std::shared_ptr<Session> find(int32_t handle);
    std::shared_ptr<Session> take(int32_t handle); // removes it
    std::vector<std::shared_ptr<Session>> takeAll();

  private:
    struct Slot {
        std::shared_ptr<Session> session;
        uint32_t gen = 0;
    };
    std::mutex mu_;
    std::vector<Slot> slots_;
    uint32_t nextGen_ = 0;
    size_t nextSlot_ = 0;
};

} // namespace p2p
