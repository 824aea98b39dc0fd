/*
 * Pulls whole frames from a live channel through two callbacks: check for bytes waiting, and read
 * with a timeout. Each frame lands in one buffer of kAvBufferSize, header first and payload after
 * it. next() either reads a fresh 32-byte header or, after a bad or partial header, continues a
 * byte-by-byte hunt across calls using m_hunting and m_have. Both paths end in readPayload, which
 * fills avlen bytes in slices and polls keepGoing between them. The first fully read frame fixes
 * the magic that later hunts require.
 */
#include "live/frame_reader.h"

#include "app/diagnostics.h"

#include <P2P_API.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelorin {

FrameReader::FrameReader(FrameChannel channel, std::function<bool()> keepGoing)
    : m_channel(std::move(channel)), m_keepGoing(std::move(keepGoing)), m_buffer(new uint8_t[kAvBufferSize]) {
}

bool FrameReader::plausible(const stFrameHead& head) const {
    if (head.avlen > kMaxFramePayload) return false;
    // The avlen bound is always checked; the magic is checked only once a frame has fixed it.
    return !m_magicKnown || head.magic == m_magic;
}

// Keeps the last `have` bytes at the start of the buffer as the beginning of
// a candidate header.
void FrameReader::startHunt(int32_t have) {
    m_hunting = true;
    m_have = have;
}

// With nothing waiting, the first byte is waited for up to one slice.
bool FrameReader::hunt(uint32_t available) {
    uint8_t* window = m_buffer.get();
    const uint32_t wanted = std::max<uint32_t>(available, 1);
    for (uint32_t i = 0; i < wanted; ++i) {
        int32_t size = 1;
        // With bytes waiting, each read takes one byte without waiting; with none waiting, wanted
        // is 1 and that byte is waited for up to kWaitSliceMs. Only size decides the outcome here.
        const int32_t r = m_channel.read(window + m_have, &size, available == 0 ? kWaitSliceMs : 0);
        // Timeout and error both end the call; m_have keeps what was collected, so the next call
        // resumes from it.
        if (size != 1) return false;
        (void)r;
        // The window must hold 32 bytes before the first candidate is tested.
        if (++m_have < int32_t(kFrameHeadSize)) continue;
        if (plausible(DecodeFrameHead(window))) {
            m_hunting = false;
            m_have = 0;
            Trace("av stream resynchronised\n");
            return true;
        }
        // Slides the window by one byte, dropping the oldest and keeping 31, so the next byte
        // lands at offset 31. A header starting 3 bytes into the window lines up after three
        // slides.
        std::memmove(window, window + 1, kFrameHeadSize - 1);
        m_have = kFrameHeadSize - 1;
    }
    return false;
}

int32_t FrameReader::readHeader(int32_t& result) {
    uint8_t* buf = m_buffer.get();
    // If the read delivers no byte, the magic field holds zeros rather than the previous frame's
    // value.
    std::memset(buf, 0, 4);
    int32_t size = kFrameHeadSize;
    result = m_channel.read(buf, &size, kWaitSliceMs);
    // Returns at once unless the read timed out part-way. In that case (a full header, nothing, or
    // a failure) result keeps read's code and the size is clamped at 0.
    if (result != P2P_ERR_TIMEOUT || size <= 0 || size >= int32_t(kFrameHeadSize)) return std::max(size, 0);
    // A header once begun gets the rest of the header time-out.
    int32_t rest = int32_t(kFrameHeadSize) - size;
    // For example, 10 bytes in the first slice leave 22 to read within 1960 ms; result now carries
    // this second read's code.
    result = m_channel.read(buf + size, &rest, kHeaderTimeoutMs - kWaitSliceMs);
    return size + std::max(rest, 0);
}

FrameReader::Step FrameReader::next() {
    uint32_t readSize = 0;
    const int32_t checked = m_channel.check(&readSize);
    if (checked < 0) {
        Trace("av P2P_Check_Buffer error  %d\n", checked);
        return Step::Broken;
    }

    uint8_t* buf = m_buffer.get();
    if (m_hunting) {
        const int32_t had = m_have;
        // Idle only when nothing was waiting and m_have did not change. With a full window, one
        // byte that arrived and was slid out leaves m_have at 31, so that case also reports Idle.
        if (!hunt(readSize)) return readSize == 0 && m_have == had ? Step::Idle : Step::Dropped;
    } else {
        int32_t r = 0;
        const int32_t size = readHeader(r);
        if (size == 0 && r == P2P_ERR_TIMEOUT) return Step::Idle;
        if (r != 0 && r != P2P_ERR_TIMEOUT) {
            std::printf("IOCtrManager read error. at line %d\n", __LINE__);
            return Step::Dropped;
        }
        if (size != int32_t(kFrameHeadSize)) {
            // A partial header starts the hunt with its bytes; an error returned above, so this
            // point is only reached on timeout.
            if (size > 0) startHunt(size);
            return Step::Dropped;
        }
        const stFrameHead head = DecodeFrameHead(buf);
        // Outside a hunt only avlen is checked, not the magic. An oversized header drops its first
        // byte and keeps 31, so the hunt tests the next offset and never reads a payload that
        // cannot fit.
        if (head.avlen > kMaxFramePayload) {
            ++m_oversized;
            Trace("av frame of %u bytes does not fit, resynchronising\n", head.avlen);
            std::memmove(buf, buf + 1, kFrameHeadSize - 1);
            startHunt(kFrameHeadSize - 1);
            return Step::Dropped;
        }
    }
    // Decoded again from the buffer because the hunt path has no header of its own; on both paths
    // the buffer now starts with an accepted header.
    return readPayload(DecodeFrameHead(buf));
}

FrameReader::Step FrameReader::readPayload(const stFrameHead& head) {
    uint8_t* payload = m_buffer.get() + kFrameHeadSize;
    uint32_t got = 0;
    while (got < head.avlen) {
        // Each slice asks for all remaining bytes; a timeout keeps the partial bytes and the loop
        // asks again.
        int32_t size = int32_t(head.avlen - got);
        const int32_t r = m_channel.read(payload + got, &size, kPayloadSliceMs);
        if (size > 0) got += uint32_t(size);
        if (r != 0 && r != P2P_ERR_TIMEOUT) {
            std::printf("002 ThreadRecvIOCtrl: failed %d !!\n", r);
            return Step::Dropped;
        }
        // keepGoing is asked only while the frame is incomplete. A false answer leaves got short,
        // which drops the frame below.
        if (got < head.avlen && !m_keepGoing()) break;
    }
    if (got != head.avlen) {
        WriteLog(
            "Read Data Error. Abnormal Data. Want Data Size:%d, Real Read Data Size:%d.(goto the next)\n",
            int(head.avlen), int(got));
        return Step::Dropped;
    }
    // The magic is learned only from a frame whose payload was read in full.
    if (!m_magicKnown) {
        m_magicKnown = true;
        m_magic = head.magic;
    }
    return Step::Frame;
}

} // namespace pelorin
