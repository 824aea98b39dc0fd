// Reads whole live frames (header and payload) from a device's live channel
// into one buffer allocated once.
//
// A header whose avlen does not fit the buffer is never read past: the
// reader drops it and hunts for the next header, one byte at a time, among
// the bytes that arrive. A header is taken as found when it carries the
// magic of the stream's first frame (any value while none has been seen)
// and an avlen that fits. A header read that times out part-way starts the
// same hunt with the bytes it got, since what follows them is the rest of
// that header, not a new one.
//
// With nothing waiting, next() waits in the read itself for at most
// kWaitSliceMs: an idle or steady stream wakes its thread about once per
// frame or slice instead of once per millisecond, and a stop request is
// still seen within one slice.
#pragma once

#include "live/frame_head.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pelorin {

// The two calls the reader makes on the channel; in the program they are
// P2P_Check_Buffer and P2P_Read on channel 2 of the device's session.
struct FrameChannel {
    // Bytes waiting in *readSize; a negative result means the session broke.
    std::function<int32_t(uint32_t* readSize)> check;
    // P2P_Read's contract: 0 with all *size bytes, -3 on time-out with *size
    // set to what came, another negative code on failure.
    std::function<int32_t(uint8_t* buf, int32_t* size, uint32_t timeoutMs)> read;
};

class FrameReader {
  public:
    enum class Step {
        Frame,   // buffer() holds a header and its avlen payload bytes
        Idle,    // nothing came within one wait slice
        Dropped, // bytes read and dropped (read error, short frame, resynchronising)
        Broken,  // the channel's session is gone
    };

    static constexpr uint32_t kHeaderTimeoutMs = 2000;
    // Longest wait for the first byte of a frame before next() returns Idle.
    static constexpr uint32_t kWaitSliceMs = 40;
    // The payload is read in slices so that a stop request is seen even when
    // a frame never completes.
    static constexpr uint32_t kPayloadSliceMs = 100;

    // keepGoing is polled between payload slices.
    FrameReader(FrameChannel channel, std::function<bool()> keepGoing);

    Step next();
    const uint8_t* buffer() const { return m_buffer.get(); }
    stFrameHead head() const { return DecodeFrameHead(m_buffer.get()); }
    // Headers dropped for not fitting the buffer.
    uint64_t oversized() const { return m_oversized; }
    bool hunting() const { return m_hunting; }

  private:
    bool plausible(const stFrameHead& head) const;
    void startHunt(int32_t have);
    bool hunt(uint32_t available);
    // Reads a header into the buffer, waiting one slice for its first bytes;
    // the bytes it got.
    int32_t readHeader(int32_t& result);
    Step readPayload(const stFrameHead& head);

    FrameChannel m_channel;
    std::function<bool()> m_keepGoing;
    std::unique_ptr<uint8_t[]> m_buffer;
    bool m_hunting = false;
    int32_t m_have = 0; // bytes of the candidate header while hunting
    bool m_magicKnown = false;
    uint32_t m_magic = 0;
    uint64_t m_oversized = 0;
};

} // namespace pelorin
