// Memory across reconnects: sixteen cameras live in the viewer's main window
// (offscreen), one of them taken offline and back again and again. The
// viewer's resident memory after each reconnect shows whether a reconnect
// leaves anything behind (a player, a buffer, a session, a thread's state).
//   reconnect_bench [--count N] [--limit-mb M]
// Exits 1 when the growth from before the first reconnect to after the last
// exceeds the limit (default 8 MB).
#include "app/tessarydlg.h"
#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "tests/support/sim_world.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int kCameras = 16;

double residentMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

std::string uidOf(int n) {
    char uid[32];
    std::snprintf(uid, sizeof uid, "RCON-%06d-SIM", n);
    return uid;
}

SessionTiming quickReconnects() {
    SessionTiming t;
    t.passSleepMs = 50;
    t.firstPassSleepMs = 10;
    t.resetSleepMs = 100;
    t.failedResetSleepMs = 50;
    t.querySleepMs = 5;
    t.retryThreshold = 4;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    int count = 100;
    double limitMb = 8.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--limit-mb") == 0) limitMb = std::atof(argv[i + 1]);
    }
    QApplication app(argc, argv);
    char pattern[] = "/tmp/pelorin-reconnect-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    test::SimWorld world;
    const pid_t cams = world.startCameras(
        {"--count", std::to_string(kCameras), "--uid-pattern", "RCON-%06d-SIM", "--password", "pw"});
    ClientInfo store;
    store.initConfig();
    addCameras(store, kCameras, "RCON-%06d-SIM");
    int status = 0;
    {
        CTessaryDlg window(store, quickReconnects());
        window.OnInitDialog();
        window.setGeometry(0, 0, 1600, 900);
        window.show();
        const auto allPlaying = [&] {
            for (int i = 0; i < kCameras; ++i)
                if (store.device(i)->player < 0) return false;
            return true;
        };
        const bool loggedIn = runUntil(
            [&] {
                for (int i = 0; i < kCameras; ++i)
                    if (store.device(i)->loginResult != 0) return false;
                return true;
            },
            30000);
        for (int i = 0; i < kCameras && loggedIn; ++i)
            window.livePage()->OpenAV(i, 2);
        if (cams <= 0 || !loggedIn || !runUntil(allPlaying, 20000)) {
            std::fprintf(stderr, "reconnect_bench: the cameras did not come up\n");
            status = 2;
        }
        const DevicePtr dropped = store.device(kCameras - 1);
        const std::string uid = uidOf(kCameras);
        runUntil([] { return false; }, 1000); // every picture moving
        const double first = residentMb();
        double last = first;
        std::printf("before the first reconnect  RSS %.1f MB\n", first);
        QElapsedTimer clock;
        clock.start();
        for (int n = 1; status == 0 && n <= count; ++n) {
            // The pane goes black (its player closed) when the session dies,
            // and plays again once the reconnect has re-opened the stream.
            world.control(cams, uid + " offline 1");
            const bool gone = runUntil([&] { return dropped->player < 0; }, 10000);
            world.control(cams, uid + " offline 0");
            const bool back = gone && runUntil(allPlaying, 20000);
            if (!back) {
                std::fprintf(stderr, "reconnect_bench: reconnect %d did not bring the picture back\n", n);
                status = 2;
                break;
            }
            runUntil([] { return false; }, 100); // let the new stream settle
            last = residentMb();
            if (n % 10 == 0) std::printf("reconnect %3d  RSS %.1f MB\n", n, last);
        }
        if (status == 0) {
            const double growth = last - first;
            std::printf("RSS before %.1f MB, after %d reconnects %.1f MB: %+.2f MB (%+.3f MB each), %.1f s\n",
                        first, count, last, growth, growth / count, clock.elapsed() / 1000.0);
            if (growth > limitMb) status = 1;
        }
        window.OnClose();
    }
    world.stopCameras(cams);
    std::filesystem::remove_all(dir);
    return status;
}
