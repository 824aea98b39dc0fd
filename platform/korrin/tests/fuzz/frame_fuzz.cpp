// Arbitrary bytes as a camera's video frames: the stream inspection, the decoder wrapper and the
// scaler must neither crash nor read out of bounds, whatever arrives.
#include "nal_scan.h"
#include "scaler.h"
#include "video_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    using namespace korrin;
    // First byte: key-frame bits for up to eight frames; the rest is split at 0xFF 0xFE markers.
    if (size < 1) return 0;
    const uint8_t keys = data[0];
    VideoDecoder decoder;
    Scaler scaler;
    QImage picture;
    size_t start = 1;
    for (int frame = 0; start < size && frame < 8; ++frame) {
        size_t end = start;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xFE))
            ++end;
        if (end + 1 >= size) end = size;
        const uint8_t* payload = data + start;
        const size_t length = end - start;
        const bool key = (keys >> frame) & 1;
        const VideoCodec codec = detectCodec(payload, length);
        isDisposable(payload, length, codec == VideoCodec::Unknown ? VideoCodec::H264 : codec);
        if (key && codec != VideoCodec::Unknown && codec != decoder.codec()) decoder.open(codec);
        if (decoder.codec() != VideoCodec::Unknown && length > 0 &&
            decoder.decode(payload, length, frame) == VideoDecoder::Result::Picture)
            scaler.convert(decoder.frame(), QSize(97, 55), picture); // an edge block and an odd last row too
        start = end + 2;
    }
    return 0;
}
