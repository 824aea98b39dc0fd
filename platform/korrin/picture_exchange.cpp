#include "picture_exchange.h"

#include "steady_time.h"

#include <algorithm>
#include <utility>

namespace korrin {

QSize PictureExchange::wantedSize() const {
    std::lock_guard lock(m_mutex);
    return m_wanted;
}

void PictureExchange::setWantedSize(QSize size) {
    std::lock_guard lock(m_mutex);
    m_wanted = size;
}

void PictureExchange::publish(int64_t inputNs) {
    std::lock_guard lock(m_mutex);
    m_inputNs[m_back] = inputNs;
    std::swap(m_back, m_ready);
    m_haveReady = true;
}

const QImage* PictureExchange::takeLatest() {
    std::lock_guard lock(m_mutex);
    if (m_haveReady) {
        std::swap(m_front, m_ready);
        m_haveReady = false;
        m_haveFront = true;
        ++m_stats.painted;
        const int64_t ms = (nowNs() - m_inputNs[m_front]) / 1000000;
        ++m_stats.latencyMs[std::clamp<int64_t>(ms, 0, PaintStats::kLatencyBuckets - 1)];
    }
    return m_haveFront ? &m_images[m_front] : nullptr;
}

PaintStats PictureExchange::paintStats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

} // namespace korrin
