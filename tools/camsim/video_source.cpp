#include "video_source.h"

namespace camsim {

std::vector<uint8_t> VideoSource::next(const OverlayState& s, bool& key) {
    std::vector<uint8_t> out;
    key = m_framesSinceKey >= kGopFrames || !m_base || s.pan != m_pan || s.tilt != m_tilt;
    if (key) {
        m_base = sceneKeyFrame(m_width, m_height, s.pan, s.tilt);
        if (!m_base) return out;
        m_pan = s.pan;
        m_tilt = s.tilt;
        m_framesSinceKey = 0;
    }
    if (m_overlay.width == 0) m_overlay = Yuv(roundUpToMacroblock(m_width), kOverlayRows);
    drawOverlay(m_overlay, s);
    const H264Params& p = m_base->params;
    if (key) {
        out = m_base->parameterSets;
        appendPcmIdrSlice(out, p, m_base->idrPicId, m_overlay, 0, m_overlay.mbWidth() * m_overlay.mbHeight());
        out.insert(out.end(), m_base->sceneSlices.begin(), m_base->sceneSlices.end());
    } else {
        m_changed.clear();
        for (int mb = 0; mb < m_overlay.mbWidth() * m_overlay.mbHeight(); ++mb)
            if (!m_overlay.sameMacroblock(m_shown, mb % m_overlay.mbWidth(), mb / m_overlay.mbWidth()))
                m_changed.push_back(mb);
        appendPcmPFrame(out, p, uint32_t(m_framesSinceKey), m_overlay, m_changed);
    }
    std::swap(m_shown, m_overlay); // the overlay is redrawn whole next time
    ++m_framesSinceKey;
    return out;
}

} // namespace camsim
