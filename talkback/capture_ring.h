// The capture ring: 16 blocks of 640 bytes that the sound device fills and the
// capture thread empties, block by block.
//
// One writer (the device's own thread) and one reader (the capture thread).
// The writer appends behind the write position and never overwrites what the
// reader has not taken yet: when the ring is full the newest samples are
// dropped. The reader takes every whole block between its next read offset
// and the write position; a run that wraps past the end of the ring comes out
// as two regions, the tail's blocks first, then the head's, each from its own
// memory. A partial block is never delivered.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pelorin {

// Receiver of captured blocks: PCM bytes, their count, the context given with
// it. The bytes are valid only during the call.
using CaptureCallback = void (*)(const uint8_t* pcm, int32_t bytes, void* context);

class CaptureRing {
  public:
    static constexpr int32_t kBlockSize = 640;
    static constexpr int32_t kBlockCount = 16;
    static constexpr int32_t kBufferSize = kBlockSize * kBlockCount;

    // Device side. Stores as many of `bytes` as fit and returns that count;
    // wakes the reader whenever a block has become complete.
    std::size_t Write(const uint8_t* bytes, std::size_t count);

    // Reader side. Waits until a block boundary has been crossed since the
    // last wait, or until `timeout`; true when woken.
    bool WaitForBlock(std::chrono::milliseconds timeout);
    // Wakes a waiting reader without data (to stop it).
    void Wake();
    // Delivers every complete unread block to `callback` (none when it is
    // null: the blocks are consumed silently) and returns the bytes taken.
    int32_t Deliver(CaptureCallback callback, void* context);

    // Empties the ring; only while neither side runs.
    void Reset();

    uint32_t NextReadOffset() const { return m_nextRead.load(std::memory_order_acquire); }
    uint32_t WritePosition() const { return m_write.load(std::memory_order_acquire); }
    const uint8_t* Data() const { return m_buffer.data(); }

  private:
    void DeliverRegion(const uint8_t* start, int32_t length, CaptureCallback callback, void* context);

    std::array<uint8_t, kBufferSize> m_buffer{};
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_nextRead{0};

    std::mutex m_eventMutex;
    std::condition_variable m_event;
    bool m_signalled = false;
};

} // namespace pelorin
