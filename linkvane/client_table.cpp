/*
 * Keeps a fixed table of connection slots, with one mutex guarding every change. take claims the
 * lowest free slot, connection hands out a shared reference, and release empties a slot and
 * returns what it held.
 */
#include "client_table.h"

namespace linkvane {

ClientTable& ClientTable::instance() {
    // Never destroyed: a host may still call in while the process exits.
    static ClientTable* table = new ClientTable;
    return *table;
}

int ClientTable::take(ClientSlot entry) {
    std::lock_guard lock(m_mutex);
    // Scans from slot 0, so the lowest free index is always reused first.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!m_slots[slot].connection) {
            m_slots[slot] = std::move(entry);
            return slot;
        }
    }
    return -1;
}

std::shared_ptr<TcpSocket> ClientTable::connection(int32_t slot) {
    if (!inRange(slot)) return nullptr;
    std::lock_guard lock(m_mutex);
    return m_slots[slot].connection;
}

std::shared_ptr<TcpSocket> ClientTable::release(int32_t slot) {
    if (!inRange(slot)) return nullptr;
    std::lock_guard lock(m_mutex);
    ClientSlot& entry = m_slots[slot];
    // The reference is moved out, so the caller destroys the connection after the lock is
    // released.
    auto connection = std::move(entry.connection);
    entry.connection = nullptr;
    entry.rawCallback = nullptr;
    entry.context = nullptr;
    return connection;
}

void ClientTable::releaseIfHeld(int slot, const TcpSocket* connection) {
    if (!inRange(slot)) return;
    {
        std::lock_guard lock(m_mutex);
        // Compares by pointer, so a slot that was already released and taken by another connection
        // is left alone.
        if (m_slots[slot].connection.get() != connection) return;
    }
    release(slot);
}

} // namespace linkvane
