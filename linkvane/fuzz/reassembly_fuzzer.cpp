// Feeds arbitrary bytes to the reassembly in arbitrary reads. Whatever the
// split, the messages delivered must be the same as when the whole stream
// arrives at once, and every one must lie inside the buffer.
#include "frame_reassembler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace linkvane;

namespace {

struct Collected : FrameReassembler::Handler {
    const uint8_t* bufferStart = nullptr;
    std::size_t capacity = 0;
    std::vector<uint8_t> log; // cmd, sn, dalen and body of each message, oversize marks
    void onMessage(const ReceivedHeader& h, const uint8_t* body) override {
        if (body < bufferStart + kFrameHeaderSize || body + h.dalen > bufferStart + capacity) std::abort();
        const uint8_t head[] = {1,
                                uint8_t(h.cmd),
                                uint8_t(h.cmd >> 8),
                                uint8_t(h.sn),
                                uint8_t(h.sn >> 8),
                                uint8_t(h.dalen),
                                uint8_t(h.dalen >> 8)};
        log.insert(log.end(), head, head + sizeof head);
        log.insert(log.end(), body, body + h.dalen);
    }
    void onOversize(const ReceivedHeader& h) override {
        log.push_back(2);
        log.push_back(uint8_t(h.dalen >> 24));
    }
};

// Reads of sizes taken from `splits` (cycled), each at least one byte.
std::vector<uint8_t> run(const uint8_t* data, std::size_t size, const uint8_t* splits,
                         std::size_t splitCount) {
    constexpr std::size_t kCapacity = 256; // small, so oversize messages are common
    FrameReassembler r(kCapacity);
    Collected out;
    out.capacity = kCapacity;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < size; ++i) {
        if (r.freeBytes() == 0) std::abort();
        std::size_t n = splitCount ? splits[i % splitCount] + 1u : size;
        n = std::min({n, size - pos, r.freeBytes()});
        std::memcpy(r.freeSpace(), data + pos, n);
        out.bufferStart = r.freeSpace() - r.fill();
        r.commit(n, out);
        pos += n;
    }
    return out.log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t splitCount = std::min<std::size_t>(data[0] % 16, size - 1);
    const uint8_t* splits = data + 1;
    const uint8_t* stream = data + 1 + splitCount;
    const std::size_t streamSize = size - 1 - splitCount;
    if (run(stream, streamSize, splits, splitCount) != run(stream, streamSize, nullptr, 0)) std::abort();
    return 0;
}
