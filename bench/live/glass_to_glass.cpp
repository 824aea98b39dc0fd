/*
 * Measures glass to glass: receive threads store each video frame's send time in a ring per
 * device, indexed by frame number. An event filter on the watched pane widgets notes when a paint
 * starts and, once it has finished, grabs the widget and reads the frame number drawn into the
 * picture. That number finds the send time, and paint time minus send time is added to the latency
 * list. watch() must run before any paint is counted, and stop() removes the filters again. Both
 * times are steady-clock milliseconds cut to 32 bits.
 */
#include "glass_to_glass.h"

#include "device/client_info.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "tests/support/gui_wait.h"

#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace pelorin;

namespace {

// Cut to 32 bits. readBack takes the difference as int32, so a latency stays right even when the
// counter wraps between send and paint.
uint32_t steadyMs() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

void GlassToGlass::noteFrame(int device, const stFrameHead& head) {
    if (device < 0 || device >= kDevices || head.avtype == kAvTypeAudio) return;
    // The slot is the frame number mod 1024, and the high half keeps the full number so readBack
    // can tell a stale slot. Frame 1030 overwrites slot 6, so a picture numbered 6 read later
    // finds 1030 there and counts as unread. The slots are atomic because receive threads write
    // them while the GUI thread reads.
    m_sent[size_t(device)][head.VideoFrameCount % kRing] = (uint64_t(head.VideoFrameCount) << 32) | head.tts;
}

void GlassToGlass::watch(LiveAv& page, ClientInfo& store, int streamHeight) {
    m_streamHeight = streamHeight;
    for (CChildView* pane : page.findChildren<CChildView*>()) {
        const int device = page.DeviceInPane(pane->paneNumber);
        if (device < 0 || !store.device(device)) continue;
        for (QWidget* view : pane->VideoWindow()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Every direct child of the pane's video window is watched. The map entry is created
            // with its defaults, so pending starts false.
            m_views[view].device = device;
            view->installEventFilter(this);
        }
    }
}

void GlassToGlass::stop() {
    for (auto& [view, watched] : m_views)
        view->removeEventFilter(this);
    m_views.clear();
}

bool GlassToGlass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    auto* view = static_cast<QWidget*>(watched);
    const auto found = m_views.find(view);
    // At most one read back is queued per view. Paints that arrive while it is pending are passed
    // through unmeasured, so the time of the first paint is kept.
    if (found == m_views.end() || found->second.pending) return false;
    // The picture is read back once this paint is done.
    found->second.paintedMs = steadyMs();
    found->second.pending = true;
    // The zero-delay timer runs after this paint event has been handled, so grab() sees the
    // finished picture.
    QTimer::singleShot(0, this, [this, view] { readBack(view); });
    return false;
}

void GlassToGlass::readBack(QWidget* view) {
    const auto found = m_views.find(view);
    if (found == m_views.end()) return;
    const std::optional<uint32_t> number = test::readFrameNumber(view->grab().toImage(), m_streamHeight);
    found->second.pending = false;
    // With no readable number, sent stays 0 and the picture counts as unread.
    const uint64_t sent = number ? m_sent[size_t(found->second.device)][*number % kRing].load() : 0;
    if (!number || uint32_t(sent >> 32) != *number) {
        ++m_unread;
        return;
    }
    // A repaint of the same frame adds no second sample.
    if (*number == found->second.lastNumber) return;
    found->second.lastNumber = *number;
    // Example: painted at 5 ms after a wrap and sent at 4294967290 gives int32(5 - 4294967290) =
    // 11 ms.
    m_latencies.push_back(double(int32_t(found->second.paintedMs - uint32_t(sent))));
}

std::vector<double> GlassToGlass::latencies() const {
    std::vector<double> sorted = m_latencies;
    // Sorted copy, so callers can index percentiles directly.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}
