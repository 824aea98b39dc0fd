#include "nal_scan.h"

namespace korrin {

namespace {

// Calls fn(header, remaining) for each NAL unit after a 00 00 01 start code; stops when fn returns false.
template <typename Fn> void forEachNal(const uint8_t* data, size_t size, Fn fn) {
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const size_t start = i + 3;
        if (!fn(data + start, size - start)) return;
        i = start - 1;
    }
}

constexpr int kH264Idr = 5, kH264Sps = 7, kH264Pps = 8;
constexpr int kH265IdrWRadl = 19, kH265IdrNLp = 20, kH265Vps = 32, kH265Sps = 33, kH265Pps = 34;

// An H.265 header is two bytes: type in bits 1..6, layer 0 and temporal id + 1 = 1 for every
// picture a camera sends; that second byte 0x01 is what sets it apart from an H.264 header.
bool looksH265(const uint8_t* nal, size_t left) {
    if (left < 2 || (nal[0] & 0x81) != 0 || nal[1] != 0x01) return false;
    const int type = (nal[0] >> 1) & 0x3F;
    return type == kH265Vps || type == kH265Sps || type == kH265Pps || type == kH265IdrWRadl ||
           type == kH265IdrNLp;
}

bool looksH264(const uint8_t* nal) {
    if (nal[0] & 0x80) return false;
    const int type = nal[0] & 0x1F;
    const bool referenced = (nal[0] & 0x60) != 0;
    return referenced && (type == kH264Sps || type == kH264Pps || type == kH264Idr);
}

} // namespace

VideoCodec detectCodec(const uint8_t* data, size_t size) {
    VideoCodec found = VideoCodec::Unknown;
    forEachNal(data, size, [&](const uint8_t* nal, size_t left) {
        if (looksH265(nal, left))
            found = VideoCodec::H265;
        else if (looksH264(nal))
            found = VideoCodec::H264;
        return found == VideoCodec::Unknown;
    });
    return found;
}

bool isDisposable(const uint8_t* data, size_t size, VideoCodec codec) {
    bool sawSlice = false;
    bool disposable = true;
    forEachNal(data, size, [&](const uint8_t* nal, size_t left) {
        if (codec == VideoCodec::H264) {
            const int type = nal[0] & 0x1F;
            if (type >= 1 && type <= 5) {
                sawSlice = true;
                disposable = disposable && (nal[0] & 0x60) == 0;
            }
        } else if (codec == VideoCodec::H265 && left >= 2) {
            const int type = (nal[0] >> 1) & 0x3F;
            if (type <= 21) {
                sawSlice = true;
                // Sub-layer non-reference pictures are the even types below 16.
                disposable = disposable && type < 16 && type % 2 == 0;
            }
        }
        return disposable;
    });
    return sawSlice && disposable;
}

} // namespace korrin
