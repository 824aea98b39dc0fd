// Sixteen SD cameras shown in the viewer's main window and recorded: frames
// lost in the recordings (read back from the decoded pictures), the viewer's
// CPU with recording as a ratio to the same run without it (phases taken in
// turn, so the machine's noise falls on both), and the recorder's write
// throughput against a plain sequential write of the same bytes to the same
// disk. Runs against real p2pserver and camsim processes.
//   record_bench [--short]
#include "app/tessarydlg.h"
#include "avi_probe.h"
#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "record/avi_writer.h"
#include "tests/support/sim_world.h"
#include "video_source.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int kCameras = 16;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything written to the file system of `dir` reaches the disk.
void flushDisk(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
}

// The recorder's way of writing (one call per sample, headers at every key
// frame, sixteen files in turn) against one plain file written in 1 MiB
// blocks; both flushed to the disk at the end. MB/s of each.
std::pair<double, double> writeThroughput(const std::string& dir, int framesPerCamera) {
    camsim::VideoSource source(640, 360);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> keys;
    for (int i = 0; i < 250; ++i) {
        bool key = false;
        frames.push_back(source.next({"cam", "2024-03-03 08:05:09", 0, 0, uint32_t(i + 1)}, key));
        keys.push_back(key);
    }
    const std::vector<uint8_t> pcm(320, 0x10);
    std::vector<std::unique_ptr<AviWriter>> writers;
    for (int c = 0; c < kCameras; ++c) {
        writers.push_back(std::make_unique<AviWriter>());
        writers.back()->Open((dir + "/tp" + std::to_string(c)).c_str());
        writers.back()->CreateVideoStream({FourCC("X264"), 640, 360, 24, 25});
        writers.back()->CreateAudioStream({1, 38, 1, 8000, 16});
    }
    const double t0 = now();
    for (int i = 0; i < framesPerCamera; ++i)
        for (auto& w : writers) {
            const auto& f = frames[std::size_t(i) % frames.size()];
            w->WriteVideo(f.data(), uint32_t(f.size()), keys[std::size_t(i) % keys.size()]);
            w->WriteAudio(pcm.data(), uint32_t(pcm.size()));
            w->WriteAudio(pcm.data(), uint32_t(pcm.size()));
        }
    uint64_t bytes = 0;
    for (int c = 0; c < kCameras; ++c) {
        const std::string path = writers[std::size_t(c)]->path();
        writers[std::size_t(c)]->Close();
        bytes += std::filesystem::file_size(path);
    }
    const double written = now() - t0;
    flushDisk(dir);
    const double recorder = double(bytes) / (now() - t0) / 1e6;

    const std::vector<uint8_t> block(1 << 20, 0x5A);
    const int fd = ::open((dir + "/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double t1 = now();
    for (uint64_t left = bytes; left > 0;) {
        const std::size_t n = std::size_t(std::min<uint64_t>(left, block.size()));
        if (::write(fd, block.data(), n) != ssize_t(n)) break;
        left -= n;
    }
    const double plainWritten = now() - t1;
    ::close(fd);
    flushDisk(dir);
    const double plain = double(bytes) / (now() - t1) / 1e6;
    std::printf("  write throughput (%.1f MB in 16 files, flushed to the disk): recorder %.0f MB/s, plain "
                "sequential %.0f MB/s, ratio %.2f\n",
                double(bytes) / 1e6, recorder, plain, recorder / plain);
    std::printf("  the write calls alone (page cache): recorder %.0f MB/s, plain %.0f MB/s, ratio %.2f\n",
                double(bytes) / written / 1e6, double(bytes) / plainWritten / 1e6, plainWritten / written);
    return {recorder, plain};
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int phaseMs = quick ? 2000 : 8000;
    const int rounds = quick ? 1 : 2;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    char pattern[] = "/var/tmp/pelorin-recbench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string rec = dir + "/rec";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    test::SimWorld world;
    const pid_t cams = world.startCameras(
        {"--count", std::to_string(kCameras), "--uid-pattern", "RECB-%06d-SIM", "--password", "pw"});
    ClientInfo store;
    store.initConfig();
    store.setRecordSettings(rec.c_str(), 3600);
    addCameras(store, kCameras, "RECB-%06d-SIM");
    int status = 0;
    double cpuPlain = 0, cpuRecording = 0, secondsPlain = 0, secondsRecording = 0;
    {
        CTessaryDlg window(store);
        const bool playing = showAndPlay(window, store, kCameras);
        if (cams <= 0 || !playing) {
            std::fprintf(stderr, "record_bench: cameras did not start playing\n");
            status = 1;
        } else {
            runUntil([] { return false; }, 2000);
            for (int round = 0; round < rounds; ++round)
                for (const bool recording : {false, true}) {
                    for (int i = 0; i < kCameras; ++i)
                        window.livePage()->RunPaneCommand(i, recording ? kStrStartRecord : kStrStopRecord);
                    // Recording begins at each camera's next key frame.
                    runUntil([] { return false; }, recording ? 2200 : 500);
                    const double cpu0 = processCpuSeconds(), t0 = now();
                    runUntil([] { return false; }, phaseMs);
                    (recording ? cpuRecording : cpuPlain) += processCpuSeconds() - cpu0;
                    (recording ? secondsRecording : secondsPlain) += now() - t0;
                }
            for (int i = 0; i < kCameras; ++i)
                window.livePage()->RunPaneCommand(i, kStrStopRecord);
            runUntil(
                [&] {
                    for (int i = 0; i < kCameras; ++i) {
                        const DevicePtr dev = store.device(i);
                        std::lock_guard lock(dev->recorderLock);
                        if (dev->recorder) return false;
                    }
                    return true;
                },
                5000);
        }
        window.OnClose();
    }
    world.stopCameras(cams);

    if (status == 0) {
        // Frames lost: every file must hold consecutive frame numbers from
        // its first key frame on.
        long frames = 0, lost = 0, files = 0, notKeyFirst = 0;
        for (const std::string& f : test::FilesBelow(rec)) {
            ++files;
            const std::vector<uint32_t> n = test::DecodedFrameNumbers(f, 640, 360);
            frames += long(n.size());
            if (test::ProbeAvi(f).firstVideoFlags.substr(0, 1) != "K") ++notKeyFirst;
            for (std::size_t i = 1; i < n.size(); ++i)
                if (n[i] != n[i - 1] + 1) lost += n[i] > n[i - 1] ? long(n[i] - n[i - 1] - 1) : 1;
        }
        const double plainRate = cpuPlain / secondsPlain, recordRate = cpuRecording / secondsRecording;
        std::printf("16 SD cameras shown and recorded, %.1f s with and %.1f s without recording\n",
                    secondsRecording, secondsPlain);
        std::printf(
            "  recorded: %ld files, %ld frames, frames lost %ld (must be 0), files not starting with a "
            "key frame %ld\n",
            files, frames, lost, notKeyFirst);
        std::printf(
            "  viewer CPU: %.1f%% of one core without recording, %.1f%% with; ratio %.3f (target <= 1.1)\n",
            100 * plainRate, 100 * recordRate, recordRate / plainRate);
        writeThroughput(dir, quick ? 250 : 1500);
        if (lost != 0 || notKeyFirst != 0 || files == 0) status = 1;
    }
    std::filesystem::remove_all(dir);
    return status;
}
