/*
 * Moves PCM from the device thread to the capture thread through a fixed ring. Write appends and
 * signals when a block fills, WaitForBlock sleeps on that signal, and Deliver hands out whole
 * blocks and only then advances the read offset. The two positions are atomics; the mutex guards
 * only the wake flag.
 */
#include "talkback/capture_ring.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

std::size_t CaptureRing::Write(const uint8_t* bytes, std::size_t count) {
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    const uint32_t read = m_nextRead.load(std::memory_order_acquire);
    const uint32_t unread = (write + kBufferSize - read) % kBufferSize;
    // Two bytes stay free: a full ring would look empty to the reader.
    const std::size_t room = kBufferSize - 2 - unread;
    // The count is rounded down to even so a two-byte unit is never split; with one byte offered,
    // nothing is stored.
    const std::size_t stored = std::min(count, room) & ~std::size_t{1};
    if (stored == 0) return 0;

    const std::size_t first = std::min<std::size_t>(stored, kBufferSize - write);
    std::memcpy(m_buffer.data() + write, bytes, first);
    // This copy takes the part that wraps to the start of the buffer; it copies nothing when the
    // run fits before the end.
    std::memcpy(m_buffer.data(), bytes + first, stored - first);
    const uint32_t end = static_cast<uint32_t>((write + stored) % kBufferSize);
    m_write.store(end, std::memory_order_release);

    // The block that held the old write position is complete once the write
    // has reached or passed its end.
    const bool crossed = (write % kBlockSize) + stored >= static_cast<std::size_t>(kBlockSize);
    // For example, with the write at 600 and 100 bytes stored, 600 + 100 reaches 640, so the
    // reader is woken.
    if (crossed) {
        std::lock_guard lock(m_eventMutex);
        m_signalled = true;
        m_event.notify_one();
    }
    return stored;
}

bool CaptureRing::WaitForBlock(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_eventMutex);
    const bool woken = m_event.wait_for(lock, timeout, [this] { return m_signalled; });
    // The flag is cleared either way, so the next wait needs a new boundary or a Wake.
    m_signalled = false;
    return woken;
}

void CaptureRing::Wake() {
    std::lock_guard lock(m_eventMutex);
    m_signalled = true;
    m_event.notify_one();
}

int32_t CaptureRing::Deliver(CaptureCallback callback, void* context) {
    const uint32_t position = m_write.load(std::memory_order_acquire);
    const uint32_t next = m_nextRead.load(std::memory_order_relaxed);
    int32_t available = static_cast<int32_t>(position) - static_cast<int32_t>(next);
    if (available < 0) available += kBufferSize;
    // Only whole blocks are taken: next 9600 and position 640 give 1280 available, split into 640
    // bytes up to the end and 640 from the start, and the offset ends at 640.
    const int32_t lockSize = available - available % kBlockSize;
    if (lockSize == 0) return 0;

    // The locked run, as up to two regions.
    const int32_t firstLength = std::min(lockSize, kBufferSize - static_cast<int32_t>(next));
    const int32_t secondLength = lockSize - firstLength;
    DeliverRegion(m_buffer.data() + next, firstLength, callback, context);
    uint32_t advanced = (next + static_cast<uint32_t>(firstLength)) % kBufferSize;
    if (secondLength > 0) {
        DeliverRegion(m_buffer.data(), secondLength, callback, context);
        advanced = (advanced + static_cast<uint32_t>(secondLength)) % kBufferSize;
    }
    // Only now may the writer reuse the delivered blocks.
    m_nextRead.store(advanced, std::memory_order_release);
    return lockSize;
}

void CaptureRing::DeliverRegion(const uint8_t* start, int32_t length, CaptureCallback callback,
                                void* context) {
    if (!callback) return;
    for (int32_t offset = 0; length - offset >= kBlockSize; offset += kBlockSize)
        callback(start + offset, kBlockSize, context);
}

void CaptureRing::Reset() {
    m_write.store(0, std::memory_order_release);
    m_nextRead.store(0, std::memory_order_release);
    std::lock_guard lock(m_eventMutex);
    m_signalled = false;
}

} // namespace pelorin
