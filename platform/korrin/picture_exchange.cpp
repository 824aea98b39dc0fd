/*
 * Hands decoded pictures from the decode thread to the GUI thread through two frames under one
 * mutex. publish references the newest picture into m_ready, replacing one not yet painted.
 * takeLatest swaps it to the front and counts it as painted.
 */
#include "picture_exchange.h"

#include "steady_time.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <utility>

namespace korrin {

PictureExchange::PictureExchange() : m_ready(av_frame_alloc()), m_front(av_frame_alloc()) {}

PictureExchange::~PictureExchange() {
    av_frame_free(&m_ready);
    av_frame_free(&m_front);
}

QSize PictureExchange::wantedSize() const {
    std::lock_guard lock(m_mutex);
    return m_wanted;
}

void PictureExchange::setWantedSize(QSize size) {
    std::lock_guard lock(m_mutex);
    m_wanted = size;
}

bool PictureExchange::publish(const AVFrame* picture, int64_t inputNs) {
    std::lock_guard lock(m_mutex);
    if (!m_ready || !m_front) return false;
    av_frame_unref(m_ready);
    m_haveReady = av_frame_ref(m_ready, picture) == 0;
    m_readyInputNs = inputNs;
    return m_haveReady;
}

// The returned frame stays unchanged until the next takeLatest, since publish touches only
// m_ready.
const AVFrame* PictureExchange::takeLatest() {
    std::lock_guard lock(m_mutex);
    if (m_haveReady) {
        std::swap(m_front, m_ready);
        av_frame_unref(m_ready);
        m_haveReady = false;
        m_haveFront = true;
        ++m_stats.painted;
        // Latency beyond the last bucket is clamped into it, and a negative figure lands in bucket
        // 0.
        const int64_t ms = (nowNs() - m_readyInputNs) / 1000000;
        ++m_stats.latencyMs[std::clamp<int64_t>(ms, 0, PaintStats::kLatencyBuckets - 1)];
    }
    return m_haveFront ? m_front : nullptr;
}

PaintStats PictureExchange::paintStats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

} // namespace korrin
