#include "frame_reassembler.h"

#include <algorithm>
#include <cstring>

namespace linkvane {

FrameReassembler::FrameReassembler(std::size_t capacity)
    // Left uninitialised on purpose: untouched pages of an idle connection cost no memory.
    : m_buffer(new uint8_t[capacity]), m_capacity(capacity) {}

void FrameReassembler::commit(std::size_t bytes, Handler& handler) {
    m_fill += std::min(bytes, freeBytes());
    const uint8_t* data = m_buffer.get();
    std::size_t pos = 0;
    for (;;) {
        if (m_discard > 0) {
            const std::size_t dropped = static_cast<std::size_t>(std::min<uint64_t>(m_discard, m_fill - pos));
            pos += dropped;
            m_discard -= dropped;
            if (m_discard > 0) break;
        }
        if (m_fill - pos < kFrameHeaderSize) break;
        if (!startsWithFrameMagic(data + pos)) {
            ++pos; // skip to the next magic, one byte at a time
            continue;
        }
        const ReceivedHeader header = decodeFrameHeader(data + pos);
        const uint64_t total = uint64_t{header.dalen} + kFrameHeaderSize;
        if (total > m_capacity) {
            // Could never complete here; waiting for it would fill the buffer and stall the stream.
            handler.onOversize(header);
            m_discard = total;
            continue;
        }
        if (m_fill - pos < total) break;
        handler.onMessage(header, data + pos + kFrameHeaderSize);
        pos += static_cast<std::size_t>(total);
    }
    // One move per read, not per message.
    if (pos > 0) {
        std::memmove(m_buffer.get(), data + pos, m_fill - pos);
        m_fill -= pos;
    }
}

void FrameReassembler::reset() {
    m_fill = 0;
    m_discard = 0;
}

} // namespace linkvane
