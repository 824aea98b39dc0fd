// What the benchmarks of the viewer's main window share: the process's CPU
// time, an event loop that runs until a condition or a time limit, and the
// start of sixteen cameras logged in and playing.
#pragma once

#include "app/tessarydlg.h"
#include "bench/support/cpu_time.h"
#include "device/client_info.h"
#include "live/liveav.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

namespace pelorin::bench {

using ::cpu_time::processCpuSeconds;

// Runs the event loop until `done` or the time is up.
// The loop sleeps between events (a 10 ms timer wakes it to check), so the
// GUI thread's CPU is what the viewer itself costs.
inline bool runUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10);
    while (!done() && clock.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Adds `count` cameras named by `uidPattern` (a printf pattern of the
// number 1..count) with password "pw".
inline void addCameras(ClientInfo& store, int count, const char* uidPattern) {
    for (int i = 1; i <= count; ++i) {
        char uid[32];
        std::snprintf(uid, sizeof uid, uidPattern, i);
        DeviceIdentity id = MakeIdentity(uid, uid, "pw");
        store.addDev(id);
    }
}

// Shows the main window, waits for every camera to log in, opens each in SD
// and waits until every one has a player; false when that did not happen.
inline bool showAndPlay(CTessaryDlg& window, ClientInfo& store, int count) {
    window.resize(1600, 900);
    window.OnInitDialog();
    window.setGeometry(0, 0, 1600, 900);
    window.show();
    const auto all = [&](const std::function<bool(const DeviceRecord&)>& test) {
        return [&store, count, test] {
            for (int i = 0; i < count; ++i)
                if (!test(*store.device(i))) return false;
            return true;
        };
    };
    if (!runUntil(all([](const DeviceRecord& d) { return d.loginResult == 0; }), 30000)) return false;
    for (int i = 0; i < count; ++i)
        window.livePage()->OpenAV(i, kQualitySD);
    return runUntil(all([](const DeviceRecord& d) { return d.player >= 0; }), 20000);
}

} // namespace pelorin::bench
