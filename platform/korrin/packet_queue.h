// Bounded queue of compressed video frames between a stream's receive thread and the decode thread.
//
// Live video must stay live, so the queue never blocks the producer and never grows past its bound:
//  - a key frame arriving while kLagFrames or more frames wait flushes them: the decoder jumps to it;
//  - a frame nothing depends on is dropped alone while the decoder is behind;
//  - any other frame that finds the queue full is dropped, and so is every later frame up to the
//    next key frame, because they all refer back to the one lost.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace korrin {

struct Packet {
    std::vector<uint8_t> data;
    bool key = false;
    int64_t inputNs = 0; // steady-clock time of the input call, for latency figures
};

class PacketQueue {
  public:
    static constexpr size_t kCapacityFrames = 50;      // two seconds at 25 fps
    static constexpr size_t kCapacityBytes = 8u << 20; // a burst of HD key frames
    static constexpr size_t kLagFrames = 8;            // a third of a second behind

    enum class Push { Queued, Dropped, Closed };

    Push push(const uint8_t* data, size_t size, bool key, bool disposable, int64_t inputNs);
    enum class Pop { Frame, Idle, Closed };
    // Waits up to `idleMs` for a frame. The caller hands a frame back with recycle() so its
    // buffer serves a later one.
    Pop pop(Packet& out, int idleMs);
    void recycle(Packet&& done);
    void close();

    uint64_t dropped() const;

  private:
    // push() without the wake-up of the decode thread.
    Push enqueue(const uint8_t* data, size_t size, bool key, bool disposable, int64_t inputNs);
    void dropAllQueued();

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Packet> m_queue;
    std::vector<std::vector<uint8_t>> m_spare;
    size_t m_bytes = 0;
    bool m_waitKey = false;
    bool m_closed = false;
    uint64_t m_dropped = 0;
};

} // namespace korrin
