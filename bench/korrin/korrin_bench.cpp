// CPU of the player library against FFmpeg's own single-threaded decode + scale of the same stream,
// measured in the same run, plus drops and input-to-paint latency with many players at once.
//
//   korrin_bench            full run (20 s SD, 10 s HD clips; about a minute and a half)
//   korrin_bench --short    a few seconds, to keep the benchmark working
//   korrin_bench [--short] sd1|hd1|sdN|sd1odd   only that case
#include "MMPlayer.h"
#include "bench/support/cpu_time.h"
#include "stream_file.h"
#include "thread_usage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

using korrin::bench::Frame;
using Clock = std::chrono::steady_clock;

namespace {

const QSize kPane(480, 270);
// Panes take every size the window gives them; an odd one costs libswscale's one-step scale far more.
const QSize kOddPane(479, 269);
constexpr double kFps = 25.0;

using ::cpu_time::processCpuSeconds;
using ::cpu_time::threadCpuSeconds;

double seconds(const timeval& tv) {
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// FFmpeg's own decode and scale, one thread, straight from the frames: the floor in this process.
double inProcessFloor(const std::vector<Frame>& frames, QSize pane) {
    return korrin::bench::decodeFloor(frames, pane.width(), pane.height(), kFps);
}

// The ffmpeg program doing the same (its start-up included), for comparison.
double ffmpegToolFloor(const std::string& path, size_t frameCount) {
    const std::string filter =
        "scale=" + std::to_string(kPane.width()) + ":" + std::to_string(kPane.height()) + ":flags=bilinear";
    const char* argv[] = {"ffmpeg",
                          "-v",
                          "error",
                          "-threads",
                          "1",
                          "-filter_threads",
                          "1",
                          "-i",
                          path.c_str(),
                          "-vf",
                          filter.c_str(),
                          "-pix_fmt",
                          "bgra",
                          "-f",
                          "null",
                          "-",
                          nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return (seconds(usage.ru_utime) + seconds(usage.ru_stime)) / (frameCount / kFps);
}

struct PlayerRun {
    double cpuPerStreamSecond = 0;      // the whole process but the receive threads
    double receiverPerStreamSecond = 0; // the receive threads: pacing and input calls
    uint64_t in = 0, decoded = 0, painted = 0, dropped = 0, corrupt = 0;
    double medianMs = 0, p99Ms = 0;
    std::string byThread; // CPU ms and wake-ups per frame decoded, by thread name
};

double percentile(const std::vector<uint64_t>& histogram, double p) {
    uint64_t total = 0;
    for (auto n : histogram)
        total += n;
    uint64_t seen = 0;
    for (size_t ms = 0; ms < histogram.size(); ++ms) {
        seen += histogram[ms];
        if (seen >= p * total) return static_cast<double>(ms) + 0.5;
    }
    return static_cast<double>(histogram.size());
}

// n players in a grid of panes, each fed in real time from a receive thread of its own that opens
// its player at the first key frame, as the live view does.
PlayerRun runPlayers(const std::vector<Frame>& frames, int n, QSize paneSize = kPane) {
    QWidget window;
    window.resize(paneSize.width() * std::min(n, 4), paneSize.height() * ((n + 3) / 4));
    std::vector<QWidget*> panes;
    for (int i = 0; i < n; ++i) {
        auto* pane = new QWidget(&window);
        pane->setGeometry(QRect(QPoint(i % 4 * paneSize.width(), i / 4 * paneSize.height()), paneSize));
        panes.push_back(pane);
    }
    window.show();
    QApplication::processEvents();

    std::vector<std::atomic<int>> handles(n);
    for (auto& h : handles)
        h = -1;
    std::atomic<int> running{n};
    std::vector<double> receiverCpu(n); // the caller's side, reported apart from the players
    QEventLoop loop;                    // runs until the last receive thread has fed its last frame
    const auto threadsBefore = usageByThreadName();
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    std::vector<std::thread> receivers;
    for (int i = 0; i < n; ++i)
        receivers.emplace_back([&, i] {
            pthread_setname_np(pthread_self(), "bench-recv");
            const double cpuStart = threadCpuSeconds();
            const auto phase = std::chrono::microseconds(static_cast<int>(1e6 / kFps) * i / n);
            for (size_t k = 0; k < frames.size(); ++k) {
                std::this_thread::sleep_until(
                    start + phase + std::chrono::microseconds(static_cast<int64_t>(k * 1e6 / kFps)));
                const Frame& f = frames[k];
                if (handles[i] < 0 && f.key) handles[i] = MMPlayer_Open(panes[i], 25, 640, 360, 1, 8000, 16);
                MMPlayer_InputVideo(handles[i], f.data.data(), static_cast<int>(f.data.size()), 0, 0, f.key);
            }
            receiverCpu[i] = threadCpuSeconds() - cpuStart;
            if (--running == 0) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    loop.exec();
    // Let the last frames through.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    const auto threadsAfter = usageByThreadName();
    for (auto& t : receivers)
        t.join();

    PlayerRun run;
    double receiving = 0;
    for (double c : receiverCpu)
        receiving += c;
    run.cpuPerStreamSecond = (cpu - receiving) / n / (frames.size() / kFps);
    run.receiverPerStreamSecond = receiving / n / (frames.size() / kFps);
    std::vector<uint64_t> histogram(200);
    for (auto& h : handles) {
        MMPlayerStats s{};
        MMPlayer_GetStats(h, &s);
        run.in += s.videoIn;
        run.decoded += s.videoDecoded;
        run.painted += s.videoPainted;
        run.dropped += s.videoDropped;
        run.corrupt += s.videoCorrupt;
        for (size_t ms = 0; ms < histogram.size(); ++ms)
            histogram[ms] += s.latencyMs[ms];
        MMPlayer_Close(h);
    }
    run.medianMs = percentile(histogram, 0.5);
    run.p99Ms = percentile(histogram, 0.99);
    const double decoded = std::max<double>(1, double(run.decoded));
    for (const auto& [name, used] : threadsAfter) {
        const auto old = threadsBefore.find(name);
        const ThreadUsage base = old == threadsBefore.end() ? ThreadUsage{} : old->second;
        const double ms = 1000 * (used.cpuSeconds - base.cpuSeconds) / decoded;
        const double wakeups = double(used.wakeups - base.wakeups) / decoded;
        if (ms < 0.005 && wakeups < 0.1) continue;
        char item[128];
        std::snprintf(item, sizeof item, " %s %.3f (%.1f)", name.c_str(), ms, wakeups);
        run.byThread += item;
    }
    return run;
}

// `target`: the highest ratio to the floor wanted, 0 for none.
void report(const char* name, int players, const PlayerRun& run, double floor, double tool, double target) {
    std::printf("%-8s %2d player%s  CPU %.4f s per stream-second  floor %.4f  ratio %.2f", name, players,
                players == 1 ? " " : "s", run.cpuPerStreamSecond, floor, run.cpuPerStreamSecond / floor);
    if (target > 0) std::printf(" (target <= %.1f)", target);
    if (tool > 0) std::printf("  (ffmpeg program %.4f, ratio %.2f)", tool, run.cpuPerStreamSecond / tool);
    std::printf("\n         receive thread %.4f s per stream-second; frames in %llu decoded %llu painted "
                "%llu dropped %llu corrupt %llu  "
                "latency median %.1f ms p99 %.1f ms  total CPU %.0f%% of one core\n",
                run.receiverPerStreamSecond, (unsigned long long)run.in, (unsigned long long)run.decoded,
                (unsigned long long)run.painted, (unsigned long long)run.dropped,
                (unsigned long long)run.corrupt, run.medianMs, run.p99Ms,
                100.0 * run.cpuPerStreamSecond * players);
    std::printf(
        "         by thread, CPU ms per frame (wake-ups per frame), the GUI thread is korrin_bench:%s\n",
        run.byThread.c_str());
    std::fflush(stdout);
}

// The same work taken one frame at a time at 25 fps, sleeping in between as a player does: what the
// floor's own code costs once its caches go cold between frames. A reference beside the floor, not
// the floor the targets are measured against.
void reportPacedFloor(const std::vector<Frame>& frames, const PlayerRun& run) {
    const double paced = korrin::bench::decodeFloor(frames, kPane.width(), kPane.height(), kFps,
                                                    korrin::bench::Pacing::RealTime);
    std::printf("         for reference, the floor's code paced at 25 fps (one frame at a time, sleeping "
                "between): %.4f s per stream-second, player/paced %.2f\n",
                paced, run.cpuPerStreamSecond / paced);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool shortRun = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const std::string only = argc > 1 + shortRun ? argv[1 + shortRun] : "";
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    QApplication app(argc, argv);
    MMPlayer_Init(nullptr);
    QTemporaryDir dir;
    const std::string sdPath = QDir(dir.path()).filePath("sd.h264").toStdString();
    const std::string hdPath = QDir(dir.path()).filePath("hd.h264").toStdString();
    const int sdSeconds = shortRun ? 2 : 20, hdSeconds = shortRun ? 2 : 10;
    if (!korrin::bench::makeCameraStream(sdPath, 640, 360, "512k", sdSeconds) ||
        !korrin::bench::makeCameraStream(hdPath, 1280, 720, "2M", hdSeconds)) {
        std::fprintf(stderr, "korrin_bench: ffmpeg could not make the test streams\n");
        return 1;
    }
    const auto sd = korrin::bench::splitFrames(sdPath);
    const auto hd = korrin::bench::splitFrames(hdPath);
    std::printf("streams: SD 640x360 512 kbit/s %zu frames, HD 1280x720 2 Mbit/s %zu frames; panes %dx%d\n",
                sd.size(), hd.size(), kPane.width(), kPane.height());

    const double sdTool = ffmpegToolFloor(sdPath, sd.size()), hdTool = ffmpegToolFloor(hdPath, hd.size());
    // The machine's load changes while the players run: each case takes the mean of the floor
    // measured right before and right after it.
    const auto measured = [](const std::vector<Frame>& frames, const std::function<PlayerRun()>& run,
                             double& floor, QSize pane = kPane) {
        const double before = inProcessFloor(frames, pane);
        const PlayerRun result = run();
        floor = (before + inProcessFloor(frames, pane)) / 2;
        return result;
    };
    double floor = 0;
    if (wanted("sd1")) {
        const PlayerRun one = measured(
            sd, [&] { return runPlayers(sd, 1); }, floor);
        report("SD", 1, one, floor, sdTool, 1.3);
        reportPacedFloor(sd, one);
    }
    if (wanted("hd1")) {
        const PlayerRun one = measured(
            hd, [&] { return runPlayers(hd, 1); }, floor);
        report("HD", 1, one, floor, hdTool, 0);
        reportPacedFloor(hd, one);
    }
    if (wanted("sd1odd")) {
        // The floor scales in FFmpeg's one step, which takes its slow general path at an odd width.
        std::printf("SD in a %dx%d pane:\n", kOddPane.width(), kOddPane.height());
        const PlayerRun odd = measured(
            sd, [&] { return runPlayers(sd, 1, kOddPane); }, floor, kOddPane);
        report("SD", 1, odd, floor, 0, 0);
    }
    if (wanted("sdN")) {
        const int many = shortRun ? 4 : 16;
        const PlayerRun manyRun = measured(
            sd, [&] { return runPlayers(sd, many); }, floor);
        report("SD", many, manyRun, floor, sdTool, 0);
        if (manyRun.decoded == 0) return 1;
    }
    return 0;
}
