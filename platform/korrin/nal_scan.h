// Looks into Annex B video payloads (start-code separated NAL units) without decoding them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korrin {

enum class VideoCodec { Unknown, H264, H265 };

// The codec a payload is written in, judged from its parameter sets and IDR slices.
// Unknown when the payload carries neither (a plain inter frame says too little).
VideoCodec detectCodec(const uint8_t* data, size_t size);

// True when no later frame may refer to this one, so dropping it harms nothing else.
bool isDisposable(const uint8_t* data, size_t size, VideoCodec codec);

} // namespace korrin
