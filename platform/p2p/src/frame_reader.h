// Cuts a byte stream into validated frames. Bytes are received straight into
// the reader's buffer; a frame is handed out only when it is complete and its
// header is legal for the stream, so a peer can never make it read past the
// buffer or grow it.
#pragma once

#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace p2p {

struct FrameView {
    FrameHeader header;
    const uint8_t* payload = nullptr; // valid until the next call on the reader
};

class FrameReader {
  public:
    enum class Next { Frame, NeedMore, Bad };

    // capacity must hold the largest legal frame of the stream.
    FrameReader(Stream stream, size_t capacity);

    uint8_t* space();         // where the next received bytes go
    size_t spaceSize() const; // how many fit
    void commit(size_t n);    // n bytes were written at space()

    Next next(FrameView& out);

    // Bytes received but not yet handed out as frames (used when a control
    // connection turns into a raw relay pipe).
    const uint8_t* pending() const { return buf_.data() + head_; }
    size_t pendingSize() const { return tail_ - head_; }
    void dropPending() { head_ = tail_ = 0; }

  private:
    void compact();

    Stream stream_;
    std::vector<uint8_t> buf_;
    size_t head_ = 0;
    size_t tail_ = 0;
};

} // namespace p2p
