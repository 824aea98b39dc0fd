// Turns a byte stream into whole framed messages, however the reads split it.
#pragma once

#include "frame_codec.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace linkvane {

inline constexpr std::size_t kReassemblyCapacity = 0x100000;

class FrameReassembler {
  public:
    struct Handler {
        // body points into the buffer and is valid only during the call.
        virtual void onMessage(const ReceivedHeader& header, const uint8_t* body) = 0;
        // A header whose message could never fit the buffer; its bytes are dropped as they arrive.
        virtual void onOversize(const ReceivedHeader& header) = 0;

      protected:
        ~Handler() = default;
    };

    explicit FrameReassembler(std::size_t capacity = kReassemblyCapacity);

    // Where the next read goes, and how much fits there (never 0 between commits).
    uint8_t* freeSpace() { return m_buffer.get() + m_fill; }
    std::size_t freeBytes() const { return m_capacity - m_fill; }

    // Takes `bytes` just read into freeSpace() and delivers every message now complete, in order.
    void commit(std::size_t bytes, Handler& handler);

    // Forgets held bytes; a new connection starts at a message boundary.
    void reset();

    std::size_t fill() const { return m_fill; }

  private:
    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_fill = 0;
    uint64_t m_discard = 0; // bytes of an oversize message still to drop
};

} // namespace linkvane
