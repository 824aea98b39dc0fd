// One talk-back session against a real camsim camera:
//  1. Encoding and sending one 640-byte block (the work the capture thread
//     does per block), timed call by call against the block's 40 ms of
//     sound, beside the A-law encoding alone as a floor.
//  2. The added CPU of a running talk-back session (paced microphone, the
//     capture thread, PortAudio, the sender) as a share of one core: process
//     CPU while talking minus the same process idle for as long.
//   talkback_bench [--short]
#include "audrel/tests/pulse_server.h"
#include "bench/support/cpu_time.h"
#include "device/client_info.h"
#include "device/device_engine.h"
#include "device/session_timing.h"
#include "live/liveav.h"
#include "talkback/g711.h"
#include "talkback/talk_back.h"
#include "talkback/tests/microphone_feed.h"
#include "tests/support/gui_wait.h"
#include "tests/support/sim_world.h"

#include <P2P_API.h>

#include <QApplication>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace pelorin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBlockBudgetMs = 40.0;

using ::cpu_time::processCpuSeconds;

// Keeps the GUI thread's events running for `seconds`, returns the process
// CPU seconds used meanwhile.
double cpuOver(double seconds) {
    const double before = processCpuSeconds();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return processCpuSeconds() - before;
}

struct Spread {
    double mean, p50, p99, max;
};

Spread spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {sum / double(ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    const bool brief = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int blocks = brief ? 500 : 5000;
    const double talkSeconds = brief ? 3.0 : 20.0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    char pattern[] = "/tmp/pelorin-talk-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    if (!audrel::test::PulseServer::Installed()) {
        std::fprintf(stderr, "pulseaudio is not installed\n");
        return 1;
    }
    auto server = std::make_unique<audrel::test::PulseServer>((root / "pulse").string());
    if (!server->Running()) return 1;
    server->UseAsDefaultDevice();

    QApplication app(argc, argv);
    auto world = std::make_unique<test::SimWorld>();
    P2P_Initialize(world->serverString(0).c_str());
    const std::string uid = "TKBN-100001-SIM";
    const pid_t cams = world->startCameras({"--camera", "uid=" + uid + ",password=pw"});
    if (cams <= 0) return 1;

    int result = 0;
    {
        ClientInfo store;
        DeviceIdentity id = MakeIdentity(uid.c_str(), "Bench", "pw");
        store.addDev(id);
        LiveAv page(store);
        TalkBack talk(store, page);
        LiveActions actions;
        talk.Install(actions);
        page.SetLiveActions(std::move(actions));
        SessionTiming timing;
        DeviceEngine engine(store, timing);
        engine.start();
        DeviceRecord& dev = *store.device(0);
        if (!test::waitFor([&] { return dev.loginResult == 0; }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "camera did not log in\n");
            return 1;
        }

        // Idle first: the same process with no talk-back.
        const double idleCpu = cpuOver(talkSeconds);

        page.RunPaneCommand(0, kStrOpenIntercom);
        if (!test::waitFor([&] { return dev.talkOn.load(); }, std::chrono::seconds(5))) {
            std::fprintf(stderr, "camera did not accept talk-back\n");
            return 1;
        }

        // 1. Per block, on this thread, as the capture thread would.
        const std::vector<uint8_t> pcm = test::KnownPcm(blocks);
        std::vector<double> sendMs, encodeMs;
        sendMs.reserve(std::size_t(blocks));
        encodeMs.reserve(std::size_t(blocks));
        uint8_t alaw[1024];
        for (int b = 0; b < blocks; ++b) {
            const uint8_t* block = pcm.data() + std::size_t(b) * 640;
            auto t0 = Clock::now();
            G711Encode(reinterpret_cast<const int16_t*>(block), alaw, 640, 0);
            auto t1 = Clock::now();
            talk.SendTalkAudio(block, 640);
            auto t2 = Clock::now();
            encodeMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            sendMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            if (b % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2)); // let camsim read
        }
        const Spread send = spread(sendMs), encode = spread(encodeMs);
        std::printf("per 640-byte block (%d blocks), budget %.0f ms:\n", blocks, kBlockBudgetMs);
        std::printf("  encode+send  mean %.4f ms  p50 %.4f  p99 %.4f  max %.3f   (p99 = %.4f%% of budget)\n",
                    send.mean, send.p50, send.p99, send.max, 100 * send.p99 / kBlockBudgetMs);
        std::printf("  encode alone mean %.4f ms  p50 %.4f  p99 %.4f  max %.3f   (send/encode mean %.1fx)\n",
                    encode.mean, encode.p50, encode.p99, encode.max, send.mean / encode.mean);

        // 2. A live talk-back session: the microphone speaks for talkSeconds.
        test::MicrophoneFeed mic((root / "pulse/mic.fifo").string());
        mic.Speak(test::KnownPcm(int(talkSeconds * 25) + 10, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double talkCpu = cpuOver(talkSeconds);
        mic.Finish();
        const double added = (talkCpu - idleCpu) / talkSeconds;
        std::printf("one talk-back session over %.0f s: process CPU %.4f s talking, %.4f s idle\n",
                    talkSeconds, talkCpu, idleCpu);
        std::printf("  added CPU = %.2f%% of one core (idle process %.2f%%)\n", 100 * added,
                    100 * idleCpu / talkSeconds);
        page.RunPaneCommand(0, kStrStopIntercom);
        if (send.p99 > kBlockBudgetMs) result = 1;
        engine.stop();
        page.CloseAllPlayers();
        for (const DevicePtr& d : store.devices())
            closeSession(*d);
    }
    world->stopCameras(cams);
    P2P_DeInitialize();
    world.reset();
    server.reset();
    std::filesystem::remove_all(root);
    return result;
}
