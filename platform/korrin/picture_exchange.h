// Hands scaled pictures from a player's decode thread to the widget that paints them.
//
// Three images rotate: the decode thread fills one, one waits ready, the GUI thread paints the third.
// Neither side waits for the other beyond swapping two indices, and once the widget size is steady
// no image is allocated again.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class QWidget;

namespace korrin {

class VideoView;

struct PaintStats {
    static constexpr int kLatencyBuckets = 200; // 1 ms each; the last one holds everything slower
    uint64_t painted = 0;                       // distinct pictures painted
    std::array<uint32_t, kLatencyBuckets> latencyMs{};
};

class PictureExchange {
  public:
    // Decode thread side.
    QSize wantedSize() const;
    QImage& backImage() { return m_images[m_back]; }
    void publish(int64_t inputNs); // back image is complete: make it the ready one

    // GUI thread side.
    void setWantedSize(QSize size);
    // The newest picture, or null before the first.
    const QImage* takeLatest();
    PaintStats paintStats() const;

    // Set from any thread; read only on the GUI thread.
    std::atomic<bool> closed{false};
    std::atomic<bool> repaintPosted{false};
    QPointer<QWidget> target; // GUI thread only
    QPointer<VideoView> view; // GUI thread only

  private:
    mutable std::mutex m_mutex;
    std::array<QImage, 3> m_images;
    std::array<int64_t, 3> m_inputNs{};
    int m_back = 0, m_ready = 1, m_front = 2;
    bool m_haveReady = false, m_haveFront = false;
    QSize m_wanted;
    PaintStats m_stats;
};

} // namespace korrin
