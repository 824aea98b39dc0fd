// Sixteen SD cameras live in sixteen panes of the viewer's main window:
// pictures painted per second per pane, the viewer's CPU as a ratio to
// FFmpeg's own decode + scale of the same streams measured in this run, the
// GUI event loop's lateness while streaming, and the player's input-to-paint
// latency. Runs against real p2pserver and camsim processes.
//   live_bench [--short]
#include "app/tessarydlg.h"
#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "stream_file.h"
#include "tests/support/sim_world.h"

#include <MMPlayer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <sys/resource.h>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int kCameras = 16;
constexpr double kFps = 25.0;

// CPU seconds used so far by each thread name of this process.
std::map<std::string, double> cpuByThreadName() {
    std::map<std::string, double> byName;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoul(field);
            if (i == 15) stime = std::stoul(field);
        }
        byName[stat.substr(open + 1, close - open - 1)] += double(utime + stime) / tick;
    }
    return byName;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int measureMs = quick ? 3000 : 15000;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    char pattern[] = "/tmp/pelorin-livebench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    test::SimWorld world;

    // The floor: the camera's own SD stream, decoded and scaled to a pane by
    // FFmpeg in this process.
    const std::string dump = dir + "/sd.h264";
    const std::string dumpCommand = test::programDir() + "/camsim_video_dump 640 360 250 " + dump + " >/dev/null";
    if (std::system(dumpCommand.c_str()) != 0) {
        std::fprintf(stderr, "live_bench: no stream dump\n");
        return 1;
    }
    const auto frames = korrin::bench::splitFrames(dump);

    const pid_t cams = world.startCameras({"--count", std::to_string(kCameras), "--uid-pattern", "LIVE-%06d-SIM",
                                           "--password", "pw"});
    ClientInfo store;
    store.initConfig();
    addCameras(store, kCameras, "LIVE-%06d-SIM");
    int status = 0;
    {
        CTessaryDlg window(store);
        const bool playing = showAndPlay(window, store, kCameras);
        if (cams <= 0 || !playing) {
            std::fprintf(stderr, "live_bench: cameras did not start playing\n");
            status = 1;
        } else {
            runUntil([] { return false; }, 2000); // settle
            const QWidget* video = window.livePage()->findChild<QWidget*>(QString::number(kPaneVideoId));
            const QSize pane = video ? video->size() : QSize(340, 180);
            const double floor = korrin::bench::decodeFloor(frames, pane.width(), pane.height(), kFps);

            std::vector<MMPlayerStats> before(kCameras), after(kCameras);
            for (int i = 0; i < kCameras; ++i) MMPlayer_GetStats(store.device(i)->player, &before[i]);
            // The event loop's lateness: a 10 ms timer that notes how late it fires.
            std::vector<double> lateness;
            QElapsedTimer tick;
            tick.start();
            QTimer probe;
            qint64 expected = 10;
            QObject::connect(&probe, &QTimer::timeout, [&] {
                lateness.push_back(double(std::max<qint64>(0, tick.elapsed() - expected)));
                expected = tick.elapsed() + 10;
            });
            probe.start(10);
            const auto threads0 = cpuByThreadName();
            const double cpu0 = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            runUntil([] { return false; }, measureMs);
            const double seconds = wall.elapsed() / 1000.0;
            const double cpu = processCpuSeconds() - cpu0;
            const auto threads1 = cpuByThreadName();
            probe.stop();
            for (int i = 0; i < kCameras; ++i) MMPlayer_GetStats(store.device(i)->player, &after[i]);

            double minRate = 1e9, sumRate = 0;
            uint64_t dropped = 0, painted = 0;
            std::vector<uint64_t> latency(200, 0);
            for (int i = 0; i < kCameras; ++i) {
                const double rate = double(after[i].videoPainted - before[i].videoPainted) / seconds;
                minRate = std::min(minRate, rate);
                sumRate += rate;
                dropped += after[i].videoDropped - before[i].videoDropped;
                for (int b = 0; b < 200; ++b) latency[b] += after[i].latencyMs[b] - before[i].latencyMs[b];
            }
            for (uint64_t n : latency) painted += n;
            uint64_t seen = 0;
            int median = 0;
            for (int b = 0; b < 200; ++b) {
                seen += latency[b];
                if (seen * 2 >= painted) {
                    median = b;
                    break;
                }
            }
            std::sort(lateness.begin(), lateness.end());
            const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
            const double perStream = cpu / (kCameras * seconds);
            std::printf("16 SD cameras in 16 panes (%dx%d), %.1f s\n", pane.width(), pane.height(), seconds);
            std::printf("  pictures painted per pane per second: mean %.1f, lowest %.1f (camera sends 25)\n",
                        sumRate / kCameras, minRate);
            std::printf("  frames dropped to stay live: %llu\n", static_cast<unsigned long long>(dropped));
            std::printf("  viewer CPU: %.1f%% of one core, %.4f s per stream-second\n", 100 * cpu / seconds,
                        perStream);
            std::printf("  FFmpeg decode+scale floor: %.4f s per stream-second; ratio %.2f (target <= 1.5)\n", floor,
                        perStream / floor);
            std::printf("  CPU by thread (%% of one core):");
            for (const auto& [name, used] : threads1) {
                const auto before = threads0.find(name);
                const double share = 100 * (used - (before == threads0.end() ? 0 : before->second)) / seconds;
                if (share >= 0.5) std::printf(" %s %.1f", name.c_str(), share);
            }
            std::printf("\n");
            std::printf("  GUI event loop lateness p99: %.0f ms (target <= 50)\n", p99);
            std::printf("  input-to-paint latency median: %d ms (target <= 40)\n", median);
        }
        window.OnClose();
    }
    world.stopCameras(cams);
    std::filesystem::remove_all(dir);
    return status;
}
