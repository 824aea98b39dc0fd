// Sixteen SD cameras live in sixteen panes of the viewer's main window, first
// with camsim's drawn scene, then with a real-content clip (testsrc2 encoded
// like a camera's stream): pictures painted per second per pane, the
// viewer's CPU as a ratio to FFmpeg's own decode + scale of the same streams
// measured in this run, CPU and wake-ups by thread, the GUI event loop's
// lateness (also while the sixteen panes switch SD/HD), the player's
// input-to-paint latency, glass to glass (camsim's send to the paint that
// shows the frame) and, when ffplay and Xvfb are there, sixteen ffplay
// windows on the same clip as the peer. Runs against real p2pserver and
// camsim processes.
//   live_bench [--short]
#include "app/tessarydlg.h"
#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "ffplay_peer.h"
#include "glass_to_glass.h"
#include "live/childview.h"
#include "live/live_actions.h"
#include "live/liveav.h"
#include "quality_switch.h"
#include "stream_file.h"
#include "tests/support/sim_world.h"
#include "thread_usage.h"

#include <MMPlayer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int kCameras = 16;
constexpr double kFps = 25.0;

double percentile(const std::vector<double>& sorted, double p) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * p))];
}

struct Scene {
    const char* name;
    int firstDevice;  // devices firstDevice .. firstDevice + 15
    double floor = 0; // FFmpeg decode + scale, CPU s per stream-second
    bool numbered;    // pictures carry camsim's frame number row
};

struct SceneFigures {
    double perStream = 0, floor = 0;
    uint64_t dropped = 0;
    bool ok = false;
};

// Opens the scene's sixteen cameras in the sixteen panes, measures, closes them.
SceneFigures runScene(CTessaryDlg& window, ClientInfo& store, Scene& scene, GlassToGlass& glass,
                      const std::vector<korrin::bench::Frame>& frames, int measureMs) {
    SceneFigures result;
    LiveAv& page = *window.livePage();
    for (int i = 0; i < kCameras; ++i)
        page.OpenAV(scene.firstDevice + i, 2);
    const bool playing = runUntil(
        [&] {
            for (int i = 0; i < kCameras; ++i)
                if (store.device(scene.firstDevice + i)->player < 0) return false;
            return true;
        },
        20000);
    if (!playing) {
        std::fprintf(stderr, "live_bench: %s cameras did not start playing\n", scene.name);
        return result;
    }
    runUntil([] { return false; }, 2000); // settle
    const QWidget* video = page.findChild<QWidget*>(QString::number(kPaneVideoId));
    const QSize pane = video ? video->size() : QSize(340, 180);
    // The machine is shared: the floor is the mean of one measurement before the viewer's and one after.
    const double floorBefore = korrin::bench::decodeFloor(frames, pane.width(), pane.height(), kFps);

    std::vector<MMPlayerStats> before(kCameras), after(kCameras);
    for (int i = 0; i < kCameras; ++i)
        MMPlayer_GetStats(store.device(scene.firstDevice + i)->player, &before[i]);
    // The event loop's lateness: a 10 ms timer that notes how late it fires.
    LatenessProbe probe;
    probe.start();
    const auto threads0 = usageByThreadName();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runUntil([] { return false; }, measureMs);
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = processCpuSeconds() - cpu0;
    const auto threads1 = usageByThreadName();
    probe.stop();
    for (int i = 0; i < kCameras; ++i)
        MMPlayer_GetStats(store.device(scene.firstDevice + i)->player, &after[i]);
    scene.floor = (floorBefore + korrin::bench::decodeFloor(frames, pane.width(), pane.height(), kFps)) / 2;

    double minRate = 1e9, sumRate = 0;
    uint64_t painted = 0;
    std::vector<uint64_t> latency(200, 0);
    for (int i = 0; i < kCameras; ++i) {
        const double rate = double(after[i].videoPainted - before[i].videoPainted) / seconds;
        minRate = std::min(minRate, rate);
        sumRate += rate;
        result.dropped += after[i].videoDropped - before[i].videoDropped;
        for (int b = 0; b < 200; ++b)
            latency[b] += after[i].latencyMs[b] - before[i].latencyMs[b];
    }
    for (uint64_t n : latency)
        painted += n;
    uint64_t seen = 0;
    int median = 0;
    for (int b = 0; b < 200; ++b) {
        seen += latency[b];
        if (seen * 2 >= painted) {
            median = b;
            break;
        }
    }
    result.perStream = cpu / (kCameras * seconds);
    result.floor = scene.floor;
    std::printf("%s: 16 SD cameras in 16 panes (%dx%d), %.1f s\n", scene.name, pane.width(), pane.height(),
                seconds);
    std::printf("  pictures painted per pane per second: mean %.1f, lowest %.1f (camera sends 25)\n",
                sumRate / kCameras, minRate);
    std::printf("  frames dropped to stay live: %llu (target 0)\n",
                static_cast<unsigned long long>(result.dropped));
    std::printf("  viewer CPU: %.1f%% of one core, %.4f s per stream-second\n", 100 * cpu / seconds,
                result.perStream);
    std::printf("  FFmpeg decode+scale floor: %.4f s per stream-second; viewer/floor %.2f (target <= 1.5, "
                "stretch <= 1.0)\n",
                scene.floor, result.perStream / scene.floor);
    {
        // Not the floor: FFmpeg's own code with a live viewer's working set, sixteen decoders each
        // taking one frame every 40 ms, caches going cold in between.
        const size_t count = std::min(frames.size(), size_t(measureMs < 5000 ? 25 : 125));
        const std::vector<korrin::bench::Frame> some(frames.begin(), frames.begin() + ptrdiff_t(count));
        const double paced = korrin::bench::decodeFloor(some, pane.width(), pane.height(), kFps,
                                                        korrin::bench::Pacing::RealTime, kCameras);
        std::printf("  for reference, the floor's code with 16 decoders in one thread at 25 fps: %.4f s per "
                    "stream-second; viewer/that %.2f\n",
                    paced, result.perStream / paced);
    }
    std::printf("  by thread, %% of one core (wake-ups per second):");
    for (const auto& [name, used] : threads1) {
        const auto old = threads0.find(name);
        const ThreadUsage base = old == threads0.end() ? ThreadUsage{} : old->second;
        const double share = 100 * (used.cpuSeconds - base.cpuSeconds) / seconds;
        const double wakeups = double(used.wakeups - base.wakeups) / seconds;
        if (share >= 0.5 || wakeups >= 100) std::printf(" %s %.1f (%.0f)", name.c_str(), share, wakeups);
    }
    const auto recv0 = threads0.find("live-recv"), recv1 = threads1.find("live-recv");
    if (recv0 != threads0.end() && recv1 != threads1.end())
        std::printf("\n  live receive threads: %.1f%% of one core (target <= 2)",
                    100 * (recv1->second.cpuSeconds - recv0->second.cpuSeconds) / seconds);
    // The engine's threads have nothing to do while the panes play: they should sleep.
    std::printf("\n  idle engine threads, wake-ups per second (target <= 10 per thread):");
    for (const char* name : {"cmd-recv", "replay-recv", "supervisor", "p2p-io"}) {
        const auto old = threads0.find(name), now = threads1.find(name);
        if (now == threads1.end()) continue;
        const uint64_t before = old == threads0.end() ? 0 : old->second.wakeups;
        std::printf(" %s %.0f", name, double(now->second.wakeups - before) / seconds);
    }
    std::printf(" (supervisor: two threads; p2p-io: no target)");
    std::printf("\n  GUI event loop lateness p99: %.0f ms (target <= 50)\n", probe.percentile(0.99));
    std::printf("  input-to-paint latency median: %d ms\n", median);

    if (scene.numbered) {
        glass.watch(page, store, 360);
        runUntil([] { return false; }, std::min(measureMs, 5000));
        glass.stop();
        const std::vector<double> g2g = glass.latencies();
        std::printf("  glass to glass (camsim send to paint), %zu pictures: median %.0f ms (target <= 40), "
                    "p99 %.0f ms (target <= 100)\n",
                    g2g.size(), percentile(g2g, 0.5), percentile(g2g, 0.99));
    }
    if (scene.numbered) {
        const SwitchFigures switches = measureQualitySwitches(page, store, scene.firstDevice, kCameras, 150);
        std::printf(
            "  %d SD/HD switches, one pane after the other every 150 ms: GUI event loop lateness p99 "
            "%.0f ms (target <= 50); a switch holds the GUI thread median %.0f ms, longest %.0f ms%s\n",
            switches.switches, switches.latenessP99, switches.callMedian, switches.callLongest,
            switches.allBack ? "" : "; NOT every stream came back in SD");
    }
    // A closed stream keeps its pane for the device's return: the next scene gets them.
    std::vector<double> closeMs;
    for (int i = 0; i < kCameras; ++i) {
        QElapsedTimer closing;
        closing.start();
        page.CloseAV(scene.firstDevice + i);
        closeMs.push_back(double(closing.nsecsElapsed()) / 1e6);
        store.device(scene.firstDevice + i)->paneIndex = -1;
    }
    std::sort(closeMs.begin(), closeMs.end());
    std::printf("  CloseAV on the GUI thread (the stop then ends off it; the player closes back on it): "
                "median %.0f ms, "
                "longest %.0f ms\n",
                percentile(closeMs, 0.5), closeMs.back());
    result.ok = true;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int measureMs = quick ? 3000 : 15000;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    char pattern[] = "/tmp/pelorin-livebench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    test::SimWorld world;

    // The drawn scene as camsim sends it, and a real-content clip.
    const std::string dump = dir + "/scene.h264", clip = dir + "/clip.h264";
    const std::string dumpCommand =
        test::programDir() + "/camsim_video_dump 640 360 250 " + dump + " >/dev/null";
    if (std::system(dumpCommand.c_str()) != 0 ||
        !korrin::bench::makeCameraStream(clip, 640, 360, "512k", quick ? 4 : 10)) {
        std::fprintf(stderr, "live_bench: no test streams\n");
        return 1;
    }
    const auto sceneFrames = korrin::bench::splitFrames(dump);
    const auto clipFrames = korrin::bench::splitFrames(clip);

    const pid_t drawn = world.startCameras(
        {"--count", std::to_string(kCameras), "--uid-pattern", "LIVE-%06d-SIM", "--password", "pw"});
    const pid_t real = world.startCameras({"--count", std::to_string(kCameras), "--uid-pattern",
                                           "REAL-%06d-SIM", "--password", "pw", "--clip", clip});
    ClientInfo store;
    store.initConfig();
    addCameras(store, kCameras, "LIVE-%06d-SIM");
    addCameras(store, kCameras, "REAL-%06d-SIM");
    GlassToGlass glass;
    Scene scenes[] = {{"drawn scene", 0, 0, true}, {"real content", kCameras, 0, false}};
    SceneFigures figures[2];
    int status = 0;
    QSize paneSize(340, 180);
    {
        CTessaryDlg window(store);
        window.resize(1600, 900);
        window.OnInitDialog();
        window.setGeometry(0, 0, 1600, 900);
        window.show();
        LiveActions actions;
        actions.recordFrame = [&](int device, DeviceRecord&, const stFrameHead& head, const uint8_t*) {
            glass.noteFrame(device, head);
        };
        window.livePage()->SetLiveActions(actions);
        const bool loggedIn = runUntil(
            [&] {
                for (int i = 0; i < 2 * kCameras; ++i)
                    if (store.device(i)->loginResult != 0) return false;
                return true;
            },
            30000);
        if (drawn <= 0 || real <= 0 || !loggedIn) {
            std::fprintf(stderr, "live_bench: cameras did not log in\n");
            status = 1;
        }
        if (const QWidget* video = window.livePage()->findChild<QWidget*>(QString::number(kPaneVideoId)))
            paneSize = video->size();
        for (int s = 0; s < 2 && status == 0; ++s) {
            figures[s] =
                runScene(window, store, scenes[s], glass, s == 0 ? sceneFrames : clipFrames, measureMs);
            if (!figures[s].ok) status = 1;
        }
        window.OnClose();
    }
    world.stopCameras(drawn);
    world.stopCameras(real);
    if (status == 0) {
        const double peer =
            ffplayPeerCpu(clip, kCameras, paneSize.width(), paneSize.height(), measureMs / 1000.0);
        if (peer > 0)
            std::printf("peer: 16 ffplay windows (%dx%d, Xvfb) on the same clip: %.4f s per stream-second; "
                        "viewer/peer %.2f (target <= 0.5)\n",
                        paneSize.width(), paneSize.height(), peer, figures[1].perStream / peer);
        else
            std::printf("peer: ffplay or Xvfb not available, not measured\n");
    }
    std::filesystem::remove_all(dir);
    return status;
}
