// Writes the codec's full tables to standard output, for comparison with a reference:
// A-law codes of all 65536 samples, mu-law codes of all 65536 samples (in order -32768..32767),
// then the 256 A-law and the 256 mu-law decodings as 16-bit little-endian samples.
#include "g711.h"

#include <cstdio>
#include <vector>

int main() {
    std::vector<int16_t> pcm(65536);
    for (int i = 0; i < 65536; ++i)
        pcm[i] = static_cast<int16_t>(i - 32768);
    std::vector<unsigned char> codes(65536);
    for (unsigned char law : {G711_ALAW, G711_ULAW}) {
        G711Encode(pcm.data(), codes.data(), 2 * 65536, law);
        std::fwrite(codes.data(), 1, codes.size(), stdout);
    }
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    std::vector<int16_t> out(256);
    for (unsigned char law : {G711_ALAW, G711_ULAW}) {
        G711Decode(all.data(), out.data(), 256, law);
        for (int16_t s : out) {
            const unsigned char le[2] = {static_cast<unsigned char>(s & 0xFF),
                                         static_cast<unsigned char>((s >> 8) & 0xFF)};
            std::fwrite(le, 1, 2, stdout);
        }
    }
    return 0;
}
