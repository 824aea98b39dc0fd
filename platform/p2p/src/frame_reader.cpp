/*
 * Keeps received bytes in [head_, tail_). space and commit append at tail_, while next() hands out
 * complete frames from head_ and compacts the buffer when the free tail runs low or a partial
 * frame would not fit.
 */
#include "frame_reader.h"

#include <cstring>

namespace p2p {

FrameReader::FrameReader(Stream stream, size_t capacity) : stream_(stream), buf_(capacity) {}

void FrameReader::compact() {
    if (head_ == 0) return;
    std::memmove(buf_.data(), buf_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
}

uint8_t* FrameReader::space() {
    // Compacts once less than half the buffer is free behind tail_.
    if (buf_.size() - tail_ < buf_.size() / 2) compact();
    return buf_.data() + tail_;
}

size_t FrameReader::spaceSize() const {
    return buf_.size() - tail_;
}

void FrameReader::commit(size_t n) {
    // Clamps n to the free space.
    tail_ += n < spaceSize() ? n : spaceSize();
}

FrameReader::Next FrameReader::next(FrameView& out) {
    const size_t have = tail_ - head_;
    if (have < kHeaderSize) {
        if (head_ == tail_) head_ = tail_ = 0;
        return Next::NeedMore;
    }
    const FrameHeader h = decodeHeader(buf_.data() + head_);
    // A frame larger than the whole buffer could never complete, so it is rejected now.
    if (!headerValid(h, stream_) || kHeaderSize + size_t(h.length) > buf_.size()) return Next::Bad;
    if (have < kHeaderSize + h.length) {
        // Make sure the rest of the frame fits behind what we have.
        if (head_ + kHeaderSize + h.length > buf_.size()) compact();
        return Next::NeedMore;
    }
    out.header = h;
    out.payload = buf_.data() + head_ + kHeaderSize;
    head_ += kHeaderSize + h.length;
    return Next::Frame;
}

} // namespace p2p
