/*
 * Produces one H.264 access unit per call. A key frame is built from the cached parameter sets, a
 * PCM IDR slice for the overlay rows and the cached scene slices. Any other frame is a P frame
 * that carries only the overlay macroblocks that changed. The state kept between calls decides
 * which kind each call produces and what it carries: the scene base, the pan and tilt, the frames
 * since the last key, the overlay picture and the last line and number. redrawRow fills m_changed,
 * which next() hands to the P frame.
 */
#include "video_source.h"

#include <cstring>

namespace camsim {

std::vector<uint8_t> VideoSource::next(const OverlayState& s, bool& key) {
    std::vector<uint8_t> out;
    // m_framesSinceKey starts at kGopFrames, so the first call is always a key frame. After that,
    // with a GOP of 50, frames 0 and 50 are key frames unless the view moves in between.
    key = m_framesSinceKey >= kGopFrames || !m_base || s.pan != m_pan || s.tilt != m_tilt;
    if (key) {
        m_base = sceneKeyFrame(m_width, m_height, s.pan, s.tilt);
        // m_base is now null, so the next call tries a key frame again.
        if (!m_base) return out;
        m_pan = s.pan;
        m_tilt = s.tilt;
        m_framesSinceKey = 0;
    }
    // Width is 0 only before the first frame. Recording the first line and number here means
    // neither row counts as changed on that call.
    if (m_overlay.width == 0) {
        m_overlay = Yuv(roundUpToMacroblock(m_width), kOverlayRows);
        drawOverlay(m_overlay, s); // also sets the chroma, which never changes
        m_line = overlayLine(s);
        m_number = s.frameNumber;
    }
    // Only the rows whose content changed are redrawn: the text once a
    // second (or on a move), the number row every frame.
    m_changed.clear();
    std::string line = overlayLine(s);
    if (line != m_line) {
        redrawRow(0, [&] { drawTextRow(m_overlay, line); });
        m_line = line;
    }
    if (s.frameNumber != m_number) {
        redrawRow(1, [&] { drawNumberRow(m_overlay, s.frameNumber); });
        m_number = s.frameNumber;
    }
    const H264Params& p = m_base->params;
    // The overlay rows are redrawn above even on key frames, so m_overlay is current; the IDR
    // slice then sends every overlay macroblock regardless of m_changed.
    if (key) {
        out = m_base->parameterSets;
        appendPcmIdrSlice(out, p, m_base->idrPicId, m_overlay, 0, m_overlay.mbWidth() * m_overlay.mbHeight());
        out.insert(out.end(), m_base->sceneSlices.begin(), m_base->sceneSlices.end());
    } else {
        appendPcmPFrame(out, p, uint32_t(m_framesSinceKey), m_overlay, m_changed);
    }
    ++m_framesSinceKey;
    return out;
}

// One macroblock row is width*16 luma bytes; a 640-wide overlay gives 10240 bytes. Each 16x16
// block is compared row by row, stopping at the first difference. A changed block is recorded in
// raster order as mbRow*mbWidth+mbx. Only luma is compared.
template <typename Draw> void VideoSource::redrawRow(int mbRow, Draw draw) {
    const size_t rowBytes = size_t(m_overlay.width) * 16;
    const size_t at = size_t(mbRow) * rowBytes;
    m_before.assign(m_overlay.y.begin() + at, m_overlay.y.begin() + at + rowBytes);
    draw();
    for (int mbx = 0; mbx < m_overlay.mbWidth(); ++mbx) {
        bool same = true;
        for (int row = 0; row < 16 && same; ++row) {
            size_t offset = size_t(row) * m_overlay.width + mbx * 16;
            same = std::memcmp(&m_before[offset], &m_overlay.y[at + offset], 16) == 0;
        }
        if (!same) m_changed.push_back(mbRow * m_overlay.mbWidth() + mbx);
    }
}

} // namespace camsim
