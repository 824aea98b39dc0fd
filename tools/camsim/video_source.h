// One camera's video stream: a key frame every GOP (and whenever the view
// moves) built from the cached scene plus the camera's overlay, and between
// them tiny pictures that refresh only the overlay macroblocks that changed.
#pragma once

#include "key_frame_cache.h"
#include "picture.h"

#include <memory>
#include <vector>

namespace camsim {

constexpr int kFramesPerSecond = 25;
constexpr int kGopFrames = 50;

class VideoSource {
  public:
    VideoSource(int width, int height) : m_width(width), m_height(height) {}
    // One access unit for the next frame; `key` tells whether it is a key
    // frame (with SPS and PPS). Empty when no encoder is available.
    std::vector<uint8_t> next(const OverlayState& state, bool& key);
    void forceKeyFrame() { m_framesSinceKey = kGopFrames; }
    int width() const { return m_width; }
    int height() const { return m_height; }

  private:
    int m_width, m_height;
    std::shared_ptr<const KeyFrameBase> m_base;
    int m_pan = 0, m_tilt = 0;
    int m_framesSinceKey = kGopFrames;
    Yuv m_overlay;                 // what the viewer's picture shows in the overlay rows
    std::vector<uint8_t> m_before; // one row of macroblocks before a redraw
    std::string m_line;
    uint32_t m_number = 0;
    std::vector<int> m_changed;

    // Redraws macroblock row `mbRow` with `draw` and notes which macroblocks changed.
    template <typename Draw> void redrawRow(int mbRow, Draw draw);
};

} // namespace camsim
