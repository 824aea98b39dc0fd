// What a simulated camera shows. The top two macroblock rows are the
// overlay: a text line (name, clock, PTZ position) and a row of black and
// white blocks carrying the frame number; below them is the scene, a
// panorama seen through the virtual pan/tilt head.
#pragma once

#include "yuv.h"

#include <cstdint>
#include <optional>
#include <string>

namespace camsim {

constexpr int kOverlayRows = 32; // pixels; two macroblock rows
constexpr int kFrameNumberBits = 24;
constexpr int kFrameNumberBlocks = 2 + kFrameNumberBits; // white, black, then the bits
constexpr int kBlockColumns = 40;                        // a block is width / 40 wide
constexpr int kPanLimit = 20;                            // PTZ steps either way
constexpr int kTiltLimit = 10;
constexpr int kPtzStepPixels = 32;

struct OverlayState {
    std::string name;
    std::string clock; // "YYYY-MM-DD HH:MM:SS"
    int pan = 0;
    int tilt = 0;
    uint32_t frameNumber = 0;
};

// Draws the overlay into the first kOverlayRows rows of `pic`: the text
// line, the frame number row and neutral chroma.
void drawOverlay(Yuv& pic, const OverlayState& s);
// The two rows alone, for redrawing only what changed.
std::string overlayLine(const OverlayState& s);
void drawTextRow(Yuv& pic, const std::string& line);
void drawNumberRow(Yuv& pic, uint32_t frameNumber);
// Draws the scene at the given view into the rows below the overlay.
void drawScene(Yuv& pic, int pan, int tilt);

// Reads the frame number back from a decoded luma plane of the stream's own
// size; nothing when the marker blocks are not there.
std::optional<uint32_t> readFrameNumber(const uint8_t* luma, int width, int stride);

std::string clockText(int64_t unixSeconds);

} // namespace camsim
