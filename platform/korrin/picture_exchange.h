// Hands decoded pictures from a player's decode thread to the widget that paints them.
//
// The exchange holds references to the decoder's own pictures, not copies: the decode thread leaves
// its newest picture ready, the GUI thread takes it when it paints and keeps it until the next one,
// so that a resize or an uncovered pane is painted again from it. Neither side waits for the other
// beyond swapping two references.
#pragma once

#include <QPointer>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class QWidget;
struct AVFrame;

namespace korrin {

class VideoView;

struct PaintStats {
    static constexpr int kLatencyBuckets = 200; // 1 ms each; the last one holds everything slower
    uint64_t painted = 0;                       // distinct pictures painted
    std::array<uint32_t, kLatencyBuckets> latencyMs{};
};

class PictureExchange {
  public:
    PictureExchange();
    ~PictureExchange();
    PictureExchange(const PictureExchange&) = delete;
    PictureExchange& operator=(const PictureExchange&) = delete;

    // Decode thread side.
    QSize wantedSize() const;
    // Makes the picture (a new reference to it) the ready one; false when out of memory.
    bool publish(const AVFrame* picture, int64_t inputNs);

    // GUI thread side.
    void setWantedSize(QSize size);
    // The newest picture, or null before the first. It stays valid until the next call.
    const AVFrame* takeLatest();
    PaintStats paintStats() const;

    // Set from any thread; read only on the GUI thread.
    std::atomic<bool> closed{false};
    std::atomic<bool> repaintPosted{false};
    QPointer<QWidget> target; // GUI thread only
    QPointer<VideoView> view; // GUI thread only

  private:
    mutable std::mutex m_mutex;
    AVFrame* m_ready = nullptr; // the newest picture, not painted yet
    AVFrame* m_front = nullptr; // the picture the view paints
    int64_t m_readyInputNs = 0;
    bool m_haveReady = false, m_haveFront = false;
    QSize m_wanted;
    PaintStats m_stats;
};

} // namespace korrin
