// camsim: simulated cameras on the P2P service, for tests, benchmarks and
// the demo. Stops on SIGINT, SIGTERM or SIGHUP.
#include "control_socket.h"
#include "device_server.h"
#include "event_log.h"
#include "lan_search.h"
#include "options.h"

#include "P2P_API.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>

int main(int argc, char** argv) {
    using namespace camsim;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("camsim %s\n", PELORIN_VERSION);
            return 0;
        }
    }
    std::string error;
    auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return 2;
    }
    // Every thread inherits the blocked signals; only sigwait below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    EventLog events;
    if (!options->eventsPath.empty() && !events.open(options->eventsPath)) {
        std::fprintf(stderr, "camsim: cannot write %s\n", options->eventsPath.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<Camera>> cameras;
    for (const CameraConfig& c : options->cameras)
        cameras.push_back(std::make_unique<Camera>(c));

    std::string server = options->server.empty() ? P2P_DefaultServerString(0) : options->server;
    DeviceServer devices(cameras, server, events);
    devices.start();

    std::unique_ptr<LanSearchResponder> lan;
    if (options->lanSearch) {
        lan = std::make_unique<LanSearchResponder>(options->lanAddress, options->lanPort,
                                                   [&devices] { return devices.onlineUids(); });
        auto port = lan->start(error);
        // Without the LAN search the cameras still work; say so and go on.
        if (port)
            std::printf("lan-search %s:%d\n", options->lanAddress.c_str(), *port);
        else
            std::fprintf(stderr, "camsim: %s; no LAN search\n", error.c_str());
    }
    ControlSocket control(cameras);
    if (!options->controlPath.empty() && !control.start(options->controlPath, error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        devices.stop();
        return 1;
    }
    for (auto& c : cameras)
        std::printf("camera %s\n", c->uid().c_str());
    std::fflush(stdout);
    // "ready" means a viewer can connect: every camera that is online has
    // been registered at the server. A stop signal ends the wait.
    const auto allRegistered = [&cameras] {
        for (auto& c : cameras)
            if (!c->faults().offline && P2P_Device_Registered(c->uid().c_str()) != 1) return false;
        return true;
    };
    const timespec pollEvery{0, 10 * 1000 * 1000};
    int received = -1;
    while (!allRegistered()) {
        received = sigtimedwait(&signals, nullptr, &pollEvery);
        if (received > 0) break;
    }
    if (received <= 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        sigwait(&signals, &received);
    }
    control.stop();
    if (lan) lan->stop();
    devices.stop();
    return 0;
}
