// Key frames of the scene, encoded once per picture size and view with
// libx264 and kept for every camera and stream. Each is cut into one slice
// per macroblock row, so the overlay rows can be replaced by the camera's
// own slice.
#pragma once

#include "h264_slices.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace camsim {

struct KeyFrameBase {
    H264Params params;
    uint32_t idrPicId = 0;
    std::vector<uint8_t> parameterSets; // SPS and PPS, Annex-B
    std::vector<uint8_t> sceneSlices;   // the slices below the overlay, Annex-B
};

// Null when the encoder is missing or its output cannot be used.
std::shared_ptr<const KeyFrameBase> sceneKeyFrame(int width, int height, int pan, int tilt);

} // namespace camsim
