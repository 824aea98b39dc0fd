// Byte FIFO for one channel's received data. Starts small and doubles up to
// its limit, so idle channels cost almost nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace p2p {

// A circular buffer in which head_ indexes the oldest byte and size_ counts the stored bytes, so
// the write position is (head_ + size_) modulo capacity. The vector stays empty until the first
// push.
class ByteRing {
  public:
    explicit ByteRing(size_t limit) : limit_(limit) {}

    size_t size() const { return size_; }
    size_t limit() const { return limit_; }
    size_t capacity() const { return buf_.size(); }

    // Caller guarantees size() + n <= limit().
    void push(const uint8_t* p, size_t n) {
        if (n == 0) return;
        // Growing first also keeps the modulo below from dividing by zero while the buffer is
        // still empty.
        if (size_ + n > buf_.size()) grow(size_ + n);
        size_t tail = (head_ + size_) % buf_.size();
        // The copy is split at the end of the buffer. For example, with capacity 4096, tail 4000
        // and n 200, 96 bytes go at the end and 104 wrap to index 0.
        const size_t first = std::min(n, buf_.size() - tail);
        std::memcpy(buf_.data() + tail, p, first);
        std::memcpy(buf_.data(), p + first, n - first);
        size_ += n;
    }

    size_t pop(uint8_t* out, size_t n) {
        n = std::min(n, size_);
        if (n == 0) return 0;
        const size_t first = std::min(n, buf_.size() - head_);
        std::memcpy(out, buf_.data() + head_, first);
        std::memcpy(out + first, buf_.data(), n - first);
        head_ = (head_ + n) % buf_.size();
        size_ -= n;
        // Resetting head_ on empty keeps the next push contiguous.
        if (size_ == 0) head_ = 0;
        return n;
    }

  private:
    void grow(size_t need) {
        // Capacity starts at the current size or 4096 and doubles until it reaches need, then is
        // clamped to limit_ but never below need. For example, with a 10000 limit, a need of 9000
        // from 8192 doubles to 16384 and is clamped to 10000.
        size_t cap = std::max<size_t>(buf_.size(), 4096);
        while (cap < need)
            cap *= 2;
        cap = std::min(std::max(cap, need), std::max(limit_, need));
        std::vector<uint8_t> next(cap);
        const size_t n = size_;
        // pop copies the contents into the new buffer in order and leaves size_ at 0, so head_ and
        // size_ are reset afterwards.
        pop(next.data(), n);
        buf_.swap(next);
        head_ = 0;
        size_ = n;
    }

    std::vector<uint8_t> buf_;
    size_t limit_;
    size_t head_ = 0;
    size_t size_ = 0;
};

} // namespace p2p
