// libFuzzer target: arbitrary bytes, cut into arbitrary chunks, through the
// frame reader of either stream, plus the payload decoders and the server
// string parser. Checks that every frame handed out is legal and lies inside
// the bytes that were fed.
#include "frame_reader.h"
#include "server_string.h"
#include "wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace p2p;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Stream stream = data[0] & 1 ? Stream::Control : Stream::Session;
    const size_t chunk = 1 + data[1] * 97u; // 1 .. ~24 KiB per "recv"
    data += 2;
    size -= 2;

    FrameReader reader(stream, stream == Stream::Session ? 2 * (kHeaderSize + kMaxData) : 256);
    size_t fed = 0, consumed = 0;
    while (fed < size) {
        const size_t n = std::min({chunk, size - fed, reader.spaceSize()});
        if (n == 0) break; // a full reader only happens with a bad frame pending
        std::memcpy(reader.space(), data + fed, n);
        reader.commit(n);
        fed += n;
        FrameView f;
        FrameReader::Next next;
        while ((next = reader.next(f)) == FrameReader::Next::Frame) {
            if (!headerValid(f.header, stream)) std::abort();
            // The payload must be exactly the bytes that followed the header.
            if (std::memcmp(f.payload, data + consumed + kHeaderSize, f.header.length) != 0) std::abort();
            consumed += kHeaderSize + f.header.length;
            Hello h;
            if (f.header.type == kHello) decodeHello(f.payload, h);
            if (f.header.type == kRegister) (void)decodeRegister(f.payload);
        }
        if (next == FrameReader::Next::Bad) break;
    }
    (void)parseServerString(std::string(reinterpret_cast<const char*>(data), size).c_str());
    return 0;
}
