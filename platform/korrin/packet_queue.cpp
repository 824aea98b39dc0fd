/*
 * push() runs enqueue's drop rules under the mutex, then wakes the decode thread. The decode
 * thread pops one packet at a time and hands it back with recycle(), and the next enqueue reuses
 * that buffer. After close(), any waiter wakes and every later push and pop reports Closed.
 */
#include "packet_queue.h"

#include <chrono>

namespace korrin {

PacketQueue::Push PacketQueue::push(const uint8_t* data, size_t size, bool key, bool disposable,
                                    int64_t inputNs) {
    const Push pushed = enqueue(data, size, key, disposable, inputNs);
    // Woken after the unlock, the decode thread finds the queue free instead of waiting for it.
    if (pushed == Push::Queued) m_ready.notify_one();
    return pushed;
}

PacketQueue::Push PacketQueue::enqueue(const uint8_t* data, size_t size, bool key, bool disposable,
                                       int64_t inputNs) {
    std::lock_guard lock(m_mutex);
    if (m_closed) return Push::Closed;
    if (key) {
        // With 8 or more frames waiting, a key frame replaces them all. Any key frame ends a wait
        // for one.
        if (m_queue.size() >= kLagFrames) dropAllQueued();
        m_waitKey = false;
    } else {
        // For example, 50 frames waiting, or 7 MiB waiting when a 2 MiB frame arrives, both count
        // as full.
        const bool full = m_queue.size() >= kCapacityFrames || m_bytes + size > kCapacityBytes;
        if (full) m_waitKey = true;
        if (m_waitKey || (disposable && m_queue.size() >= kLagFrames)) {
            ++m_dropped;
            return Push::Dropped;
        }
    }
    // Checked after any flush. With fewer than 8 waiting, a key frame that would pass 8 MiB is
    // dropped, and later frames wait for the next key frame.
    if (key && m_bytes + size > kCapacityBytes) {
        // A single key frame larger than the whole bound: nothing can be shown until the next one.
        ++m_dropped;
        m_waitKey = true;
        return Push::Dropped;
    }

    Packet packet;
    if (!m_spare.empty()) {
        packet.data = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // Assigning into a reused buffer keeps its capacity, so once buffers are large enough no new
    // storage is allocated.
    packet.data.assign(data, data + size);
    packet.key = key;
    packet.inputNs = inputNs;
    m_bytes += size;
    m_queue.push_back(std::move(packet));
    return Push::Queued;
}

PacketQueue::Pop PacketQueue::pop(Packet& out, int idleMs) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(idleMs),
                     [this] { return m_closed || !m_queue.empty(); });
    // Closed wins over a waiting frame; close() also empties the queue.
    if (m_closed) return Pop::Closed;
    if (m_queue.empty()) return Pop::Idle;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    m_bytes -= out.data.size();
    return Pop::Frame;
}

void PacketQueue::recycle(Packet&& done) {
    std::lock_guard lock(m_mutex);
    // At most 50 spare buffers are kept; any beyond that is freed.
    if (m_spare.size() < kCapacityFrames) m_spare.push_back(std::move(done.data));
}

void PacketQueue::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_queue.clear();
    m_ready.notify_all();
}

uint64_t PacketQueue::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

// Called with m_mutex held; flushed frames count as dropped.
void PacketQueue::dropAllQueued() {
    m_dropped += m_queue.size();
    for (auto& p : m_queue)
        if (m_spare.size() < kCapacityFrames) m_spare.push_back(std::move(p.data));
    m_queue.clear();
    m_bytes = 0;
}

} // namespace korrin
