// The 128 slots callers address their connections by.
#pragma once

#include "linkvane/linkvane.h"
#include "tcp_socket.h"

#include <array>
#include <memory>
#include <mutex>

namespace linkvane {

inline constexpr int kSlotCount = 128;

struct ClientSlot {
    std::shared_ptr<TcpSocket> connection; // null = free
    int mode = 0;                          // 0 raw, 1 framed
    CliRawCallback rawCallback = nullptr;
    CliDataCallback framedCallback = nullptr;
    void* context = nullptr;
};

// Connects, sends and closes may come from any thread: each slot change is
// made under one lock, and callers get their own reference to a connection,
// so a close on another thread cannot free it under them.
class ClientTable {
  public:
    static ClientTable& instance();

    // Takes the first free slot for `entry`; -1 when all are in use.
    int take(ClientSlot entry);
    // The slot's connection, or null for a free or out-of-range slot.
    std::shared_ptr<TcpSocket> connection(int32_t slot);
    // Frees the slot and hands back what it held.
    std::shared_ptr<TcpSocket> release(int32_t slot);
    // Frees the slot only if it still holds `connection` (a failed connect).
    void releaseIfHeld(int slot, const TcpSocket* connection);

    static bool inRange(int32_t slot) { return static_cast<uint32_t>(slot) < kSlotCount; }

  private:
    std::mutex m_mutex;
    std::array<ClientSlot, kSlotCount> m_slots;
};

} // namespace linkvane
