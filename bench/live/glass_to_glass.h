// Glass to glass: from the moment camsim sends a frame (the frame header's
// tts, camsim's steady-clock milliseconds, the same clock as ours) to the
// paint of the pane that shows it, the frame read back from the number row
// camsim draws into its pictures.
#pragma once

#include "live/frame_head.h"

#include <QObject>

#include <array>
#include <atomic>
#include <map>
#include <vector>

class QWidget;

namespace pelorin {
class LiveAv;
class ClientInfo;
} // namespace pelorin

class GlassToGlass : public QObject {
  public:
    static constexpr int kDevices = 64;

    // Receive threads: the send time of each video frame.
    void noteFrame(int device, const pelorin::stFrameHead& head);
    // Watches the paints of the players in every pane of the page.
    void watch(pelorin::LiveAv& page, pelorin::ClientInfo& store, int streamHeight);
    void stop();
    // Milliseconds, sorted.
    std::vector<double> latencies() const;
    int unread() const { return m_unread; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readBack(QWidget* view);

    static constexpr int kRing = 1024;
    // (frame number << 32) | tts per device, by frame number.
    std::array<std::array<std::atomic<uint64_t>, kRing>, kDevices> m_sent{};
    struct Watched {
        int device = -1;
        uint32_t paintedMs = 0;
        bool pending = false;
        uint32_t lastNumber = 0; // a picture painted again is not counted twice
    };
    std::map<QWidget*, Watched> m_views;
    std::vector<double> m_latencies;
    int m_streamHeight = 360;
    int m_unread = 0;
};
