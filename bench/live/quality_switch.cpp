/*
 * Measures how the GUI thread fares while panes switch stream quality. LatenessProbe runs a 10 ms
 * timer and records how late each firing is. measureQualitySwitches starts a probe, then drives
 * the SD/HD switches from a second timer and times each RunPaneCommand call. After the switches it
 * waits until every stream is back, live in SD, and reads the probe's p99. Both timers fire on the
 * thread that runs the event loop, so the probe's lateness includes the time each switch call
 * holds that thread.
 */
#include "quality_switch.h"

#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "live/frame_head.h"
#include "live/liveav.h"

#include <algorithm>

namespace pelorin::bench {

LatenessProbe::LatenessProbe() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Lateness is measured against a deadline set 10 ms after the previous firing, so delays
        // do not accumulate. A firing at 25 ms against 10 expected gives 15, and the next deadline
        // becomes 35. An early firing is clamped to 0.
        m_lateness.push_back(double(std::max<qint64>(0, m_clock.elapsed() - m_expected)));
        m_expected = m_clock.elapsed() + 10;
    });
}

void LatenessProbe::start() {
    m_lateness.clear();
    m_clock.start();
    // The first deadline is 10 ms after start(), matching the timer interval.
    m_expected = 10;
    m_timer.start(10);
}

void LatenessProbe::stop() {
    m_timer.stop();
}

double LatenessProbe::percentile(double p) {
    // Sorts in place, then takes index floor(size * p) clamped to the last sample: 300 samples at
    // p 0.99 give index 297. No samples give 0.
    std::sort(m_lateness.begin(), m_lateness.end());
    return m_lateness.empty()
               ? 0
               : m_lateness[std::min(m_lateness.size() - 1, size_t(double(m_lateness.size()) * p))];
}

SwitchFigures measureQualitySwitches(LiveAv& page, ClientInfo& store, int firstDevice, int count, int gapMs) {
    SwitchFigures result;
    std::vector<double> calls;
    LatenessProbe probe;
    probe.start();
    QTimer step;
    int next = 0;
    QObject::connect(&step, &QTimer::timeout, [&] {
        // Two steps per device. Step 0 switches firstDevice to HD and step 1 switches it back to
        // SD, then steps 2 and 3 do the same for the next device.
        const int device = firstDevice + next / 2;
        QElapsedTimer call;
        call.start();
        page.RunPaneCommand(device, next % 2 == 0 ? kStrHD : kStrSD);
        calls.push_back(double(call.nsecsElapsed()) / 1e6);
        // The timer stops itself after the last switch, which is also the condition runUntil waits
        // for.
        if (++next == 2 * count) step.stop();
    });
    step.start(gapMs);
    // The wait is bounded by 2 * count * (gapMs + 2000) ms, which allows each step two seconds
    // beyond its gap.
    runUntil([&] { return next == 2 * count; }, 2 * count * (gapMs + 2000));
    result.allBack = runUntil(
        [&] {
            for (int i = 0; i < count; ++i) {
                const DevicePtr dev = store.device(firstDevice + i);
                // A stream counts as back only if it is live, has a player, reports SD quality and
                // is 640 pixels wide. Any device failing this keeps allBack false until the 20 s
                // limit.
                if (!dev || !dev->liveOn || dev->player < 0 || dev->streamQuality != kQualitySD ||
                    dev->videoWidth != 640)
                    return false;
            }
            return true;
        },
        20000);
    probe.stop();
    result.switches = int(calls.size());
    result.latenessP99 = probe.percentile(0.99);
    std::sort(calls.begin(), calls.end());
    if (!calls.empty()) {
        // For an even count this is the upper of the two middle values.
        result.callMedian = calls[calls.size() / 2];
        result.callLongest = calls.back();
    }
    return result;
}

} // namespace pelorin::bench
