// The engine with many cameras: CPU of the idle engine (every camera
// connected and logged in, nothing asked) and reply latency (request sent to
// field updated), printed beside the polling design's expected bound of
// n x 10 ms + 1 ms per pass, and the target: replies within 20 ms (p90)
// whatever the number of cameras. Runs against real p2pserver and camsim.
//   engine_bench [--smoke]
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/device_engine.h"
#include "device/io_ctrl.h"
#include "tests/support/sim_world.h"

#include <P2P_API.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace pelorin;
using Clock = std::chrono::steady_clock;

namespace {

// Counts user plus system CPU of the whole process, so every engine thread is included.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Polls every 1 ms and checks once more after the deadline, so a condition met right at the limit
// still counts.
bool waitFor(const auto& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

struct Figures {
    double idleCorePercent;
    double medianMs, p90Ms;
};

// Starts the cameras, registers each in a new store and waits for all logins. It then measures
// idle CPU and the time each GETRECORD request takes to change its device's recordMode.
Figures measure(test::SimWorld& world, int cameras, int requests, double idleSeconds) {
    char pattern[] = "/tmp/pelorin-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // XDG_CONFIG_HOME points at a fresh directory, which is removed at the end of the run.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The prefix gives each run its own UIDs: with 16 cameras the first is B16-000001-SIM.
    const std::string prefix = "B" + std::to_string(cameras);
    const pid_t cams = world.startCameras(
        {"--count", std::to_string(cameras), "--uid-pattern", prefix + "-%06d-SIM", "--password", "pw"});
    ClientInfo store;
    for (int i = 1; i <= cameras; ++i) {
        DeviceIdentity id;
        char uid[32];
        std::snprintf(uid, sizeof uid, "%s-%06d-SIM", prefix.c_str(), i);
        CopyField(id.uid, uid);
        CopyField(id.password, "pw");
        store.addDev(id);
    }
    Figures figures{};
    {
        DeviceEngine engine(store);
        engine.start();
        const bool allIn = waitFor(
            [&] {
                for (int i = 0; i < cameras; ++i)
                    if (store.device(i)->loginResult != 0) return false;
                return true;
            },
            std::chrono::seconds(60));
        // Exits when a camera is still not logged in after 60 s or startCameras gave no process
        // id.
        if (!allIn || cams <= 0) {
            std::fprintf(stderr, "engine_bench: cameras did not all log in\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // settle after the first queries
        const double cpu0 = cpuSeconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        figures.idleCorePercent = 100.0 * (cpuSeconds() - cpu0) / wall;

        std::vector<double> latencies;
        const uint8_t zero[8] = {};
        for (int r = 0; r < requests; ++r) {
            // Spreads requests over the cameras in steps of 7: with 16 cameras, r = 0..3 asks
            // cameras 0, 7, 14 and 5.
            const int index = (r * 7) % cameras;
            const DevicePtr dev = store.device(index);
            // Sets a value the reply overwrites; a reply that never comes shows as about 5000 ms
            // once the wait gives up.
            dev->recordMode = 12345;
            const auto sent = Clock::now();
            SendIOCtrl(store, index, IOTYPE_USER_IPCAM_GETRECORD_REQ, zero, 8, false);
            waitFor([&] { return dev->recordMode != 12345; }, std::chrono::seconds(5));
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        std::sort(latencies.begin(), latencies.end());
        // With 40 requests the median is index 20 and the p90 is index 36 of the sorted list.
        figures.medianMs = latencies[latencies.size() / 2];
        figures.p90Ms = latencies[latencies.size() * 9 / 10];
    }
    // Sessions are closed only after the engine has gone out of scope.
    for (const DevicePtr& d : store.devices())
        closeSession(*d);
    world.stopCameras(cams);
    std::filesystem::remove_all(dir);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    test::SimWorld world;
    P2P_Initialize(world.serverString(0).c_str());
    // A smoke run uses 1 and 4 cameras with 5 requests and 0.5 s idle; a full run uses 1, 16 and
    // 64 cameras with 40 requests and 5 s idle.
    const std::vector<int> counts = smoke ? std::vector<int>{1, 4} : std::vector<int>{1, 16, 64};
    std::printf("%-8s %14s %12s %10s %16s %14s\n", "cameras", "idle CPU %core", "median ms", "p90 ms",
                "bound n*10+1 ms", "median/bound");
    bool slow = false;
    for (int n : counts) {
        const Figures f = measure(world, n, smoke ? 5 : 40, smoke ? 0.5 : 5.0);
        // The polling design's expected bound: 16 cameras give 161 ms.
        const double bound = n * 10.0 + 1.0;
        std::printf("%-8d %14.2f %12.1f %10.1f %16.0f %14.2f\n", n, f.idleCorePercent, f.medianMs, f.p90Ms,
                    bound, f.medianMs / bound);
        // A single camera count over 20 ms at p90 marks the target missed.
        slow = slow || f.p90Ms > 20;
    }
    std::printf("target: reply p90 <= 20 ms at every camera count (%s)\n", slow ? "missed" : "met");
    P2P_DeInitialize();
    return 0;
}
