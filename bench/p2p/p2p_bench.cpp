// P2P session figures against plain loopback TCP measured in the same run:
// bulk throughput (direct and relayed), 24-byte round trip, memory per
// session with 256 sessions on one device, and a server with 10,000 devices.
//
//   p2p_bench [--quick]
// (--device / --idle-device are the roles of the child processes it starts.)
#include "P2P_API.h"
#include "bench_util.h"
#include "tcp_reference.h"
#include "wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A command is 8 bytes on channel 0: the kind, then its argument, each written with put32.
enum Command : uint32_t { kEcho = 1, kSink = 2 };
// One bulk block is 1 MiB.
constexpr size_t kBlock = 1 << 20;

// ---- device roles (child processes) -----------------------------------------

bool readAll(int32_t s, uint8_t ch, char* buf, int32_t n) {
    int32_t size = n;
    // Success means only that P2P_Read returned P2P_OK. The size it may update is not checked.
    return P2P_Read(s, ch, buf, &size, P2P_INFINITE) == P2P_OK;
}

void serve(int32_t s) {
    std::vector<char> buf(kBlock);
    uint8_t cmd[8];
    // The loop ends when a read fails, such as when the client closes, and the session is then
    // closed here.
    while (readAll(s, 0, reinterpret_cast<char*>(cmd), 8)) {
        const uint32_t kind = p2p::get32(cmd), arg = p2p::get32(cmd + 4);
        if (kind == kEcho) {
            for (uint32_t i = 0; i < arg; ++i) {
                // Echo: arg round trips, each reading 24 bytes on channel 0 and writing them back.
                // The first failure ends the command.
                if (!readAll(s, 0, buf.data(), 24) || P2P_Write(s, 0, buf.data(), 24) != 24) break;
            }
        } else if (kind == kSink) {
            uint32_t got = 0; // blocks, so the client can tell a short run
            // Sink: counts whole 1 MiB blocks read on channel 2 up to arg. It then sends the count
            // on channel 0, so the client's clock stops only after the last block has arrived.
            while (got < arg && readAll(s, 2, buf.data(), int32_t(kBlock)))
                ++got;
            uint8_t done[4];
            p2p::put32(done, got);
            P2P_Write(s, 0, reinterpret_cast<char*>(done), 4);
        }
    }
    P2P_Close(s);
}

int deviceRole(const char* init, const char* uid, bool idle) {
    if (P2P_Initialize(init) != P2P_OK) return 1;
    std::vector<int32_t> held;
    for (;;) {
        const int32_t s = P2P_Listen(uid, P2P_INFINITE, init);
        // A failed listen ends the role, which exits with 0.
        if (s < 0) break;
        if (idle)
            held.push_back(s); // nothing but the library holds it
        else
            std::thread(serve, s).detach();
    }
    return 0;
}

// ---- client measurements ----------------------------------------------------

void command(int32_t s, Command kind, uint32_t arg) {
    uint8_t cmd[8];
    p2p::put32(cmd, kind);
    p2p::put32(cmd + 4, arg);
    P2P_Write(s, 0, reinterpret_cast<char*>(cmd), 8);
}

double p2pBulkGbitPerSec(int32_t s, uint32_t blocks) {
    std::vector<char> buf(kBlock, 'x');
    // The clock starts before the command and stops after the device's reply, so the whole
    // transfer is timed. Example: 512 blocks in 1 s give 512 * 1048576 * 8 / 1e9 = 4.29 Gbit/s.
    const auto t0 = Clock::now();
    command(s, kSink, blocks);
    for (uint32_t i = 0; i < blocks; ++i)
        P2P_Write(s, 2, buf.data(), int32_t(kBlock));
    uint8_t done[4];
    readAll(s, 0, reinterpret_cast<char*>(done), 4);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // A short count is reported, but the rate is still computed from the blocks that were sent.
    if (p2p::get32(done) != blocks)
        std::fprintf(stderr, "device received %u of %u MiB\n", p2p::get32(done), blocks);
    return double(blocks) * kBlock * 8 / secs / 1e9;
}

void p2pRoundTrips(int32_t s, int rounds, std::vector<double>& us) {
    // One command announces all rounds, and the device then echoes that many times in a row.
    command(s, kEcho, uint32_t(rounds));
    char buf[24] = {};
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        P2P_Write(s, 0, buf, 24);
        readAll(s, 0, buf, 24);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
}

int32_t connectRetrying(const char* uid, uint8_t mode, const char* init) {
    // Retries every 20 ms for up to 5 s while the device is offline, which covers a child process
    // that is still registering. Any other result is returned at once.
    for (int i = 0; i < 250; ++i) {
        const int32_t s = P2P_ConnectByServer(uid, mode, 0, init);
        if (s != P2P_ERR_DEVICE_OFFLINE) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return P2P_ERR_DEVICE_OFFLINE;
}

// Registers `count` devices with raw sockets speaking the server protocol and
// keeps them alive with a ping a second for `seconds`.
void registerMany(unsigned port, int count, double seconds, long& serverKiB, double& serverCpu,
                  pid_t server) {
    std::vector<int> fds;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(port));
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // The first failed socket or connect stops the loop, so fewer devices are registered than
        // asked for.
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            std::fprintf(stderr, "registration %d failed: %s\n", i, std::strerror(errno));
            if (fd >= 0) close(fd);
            break;
        }
        p2p::Frame<p2p::kRegisterSize> reg(p2p::kRegister);
        p2p::encodeRegister(reg.payload(), p2p::Register{"SCALE-" + std::to_string(i), p2p::Addr4{}});
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        send(fd, reg.data(), reg.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    uint8_t ack[p2p::kHeaderSize + p2p::kRegisterAckSize];
    // Waits for each full acknowledgement before measuring; the contents are not checked.
    for (int fd : fds)
        recv(fd, ack, sizeof ack, MSG_WAITALL);
    const double cpu0 = bench::cpuSeconds(server);
    const auto t0 = Clock::now();
    p2p::Frame<0> ping(p2p::kPing);
    uint8_t pong[p2p::kHeaderSize];
    // Each round pings every device and collects every pong, then sleeps a second. That gives the
    // roughly once-a-second ping per device that the figure assumes.
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
        for (int fd : fds)
            send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
        for (int fd : fds)
            recv(fd, pong, sizeof pong, MSG_WAITALL);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Server CPU as a fraction of one core over the elapsed time, which can run past seconds by up
    // to one round.
    serverCpu = (bench::cpuSeconds(server) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    serverKiB = bench::rssKiB(server);
    for (int fd : fds)
        close(fd);
}

void raiseFileLimit() {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    // Raises the soft descriptor limit to the hard one, since one socket per registered device can
    // exceed the default.
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
}

} // namespace

int main(int argc, char** argv) {
    // The same binary, given a role, an init string and a uid, acts as the device. The parent
    // starts children this way.
    if (argc == 4 && (!std::strcmp(argv[1], "--device") || !std::strcmp(argv[1], "--idle-device")))
        return deviceRole(argv[2], argv[3], !std::strcmp(argv[1], "--idle-device"));
    const bool quick = argc > 1 && !std::strcmp(argv[1], "--quick");
    raiseFileLimit();

    // Quick mode shrinks every run: 64 instead of 512 MiB, 2000 instead of 20000 rounds, and one
    // repetition instead of five.
    const uint32_t blocks = quick ? 64 : 512; // MiB per bulk run
    const int rounds = quick ? 2000 : 20000;
    const int reps = quick ? 1 : 5;

    unsigned port = 0;
    const pid_t server = bench::startServer(port);
    char init[130];
    P2P_MakeServerString(0, "127.0.0.1", uint16_t(port), init);
    P2P_Initialize(init);
    // The device child receives the same init string, so it reaches the same server.
    const pid_t device = bench::spawn(bench::selfDir() + "p2p_bench", {"--device", init, "BENCH-1"});

    const int32_t direct = connectRetrying("BENCH-1", P2P_MODE_AUTO, init);
    // A second session to the same device, forced through the server's relay.
    const int32_t relayed = connectRetrying("BENCH-1", P2P_MODE_RELAY_ONLY, init);
    if (direct < 0 || relayed < 0) {
        std::fprintf(stderr, "connect failed: %s / %s\n", P2P_ErrorText(direct), P2P_ErrorText(relayed));
        return 1;
    }

    // The kinds take turns, so a change in the machine's load hits all alike.
    // CPU seconds the transfer cost (both ends), which the machine's other
    // load disturbs less than the wall-clock rate.
    std::vector<double> tcpBulks, p2pBulks, relayBulks;
    double tcpCpu = 0, p2pCpu = 0;
    const pid_t self = getpid();
    for (int i = 0; i < reps; ++i) {
        // The floor is the faster of large and 64 KiB writes (loopback favours the latter).
        double c0 = bench::cpuSeconds(self);
        // Both write sizes move the same total, and each repetition keeps the faster rate.
        tcpBulks.push_back(std::max(bench::tcpBulkGbitPerSec(size_t(blocks) * kBlock, kBlock),
                                    bench::tcpBulkGbitPerSec(size_t(blocks) * kBlock, 65536)));
        // The CPU of the two TCP runs is halved to stand for one run.
        tcpCpu += (bench::cpuSeconds(self) - c0) / 2;
        // P2P CPU adds the device child's time to this process's own, covering both ends.
        c0 = bench::cpuSeconds(self) + bench::cpuSeconds(device);
        p2pBulks.push_back(p2pBulkGbitPerSec(direct, blocks));
        p2pCpu += bench::cpuSeconds(self) + bench::cpuSeconds(device) - c0;
        relayBulks.push_back(p2pBulkGbitPerSec(relayed, blocks));
    }
    // Total GiB per kind across repetitions: 512 MiB × 5 = 2.5 GiB. This is the divisor for CPU
    // per GiB.
    const double gib = double(blocks) * reps / 1024;
    std::vector<double> tcpRtts, p2pRtts, relayRtts;
    const int batches = 10;
    // Round trips run in 10 batches that alternate the three kinds, as the bulk runs do.
    for (int i = 0; i < batches; ++i) {
        bench::tcpRoundTrips(rounds / batches, 24, tcpRtts);
        p2pRoundTrips(direct, rounds / batches, p2pRtts);
        p2pRoundTrips(relayed, rounds / batches, relayRtts);
    }
    const double tcpBulk = bench::median(tcpBulks), p2pBulk = bench::median(p2pBulks);
    const double relayBulk = bench::median(relayBulks);
    const double tcpRtt = bench::median(tcpRtts), p2pRtt = bench::median(p2pRtts);
    const double relayRtt = bench::median(relayRtts);

    std::printf("bulk, one channel, %u MiB per run (median of %d)\n", blocks, reps);
    std::printf("  plain TCP loopback      %7.2f Gbit/s\n", tcpBulk);
    std::printf("  P2P direct              %7.2f Gbit/s   ratio %.2f of TCP (target >= 0.70)\n", p2pBulk,
                p2pBulk / tcpBulk);
    std::printf("  P2P relayed             %7.2f Gbit/s   ratio %.2f of TCP\n", relayBulk,
                relayBulk / tcpBulk);
    std::printf("  CPU per GiB: TCP %.3f s, P2P direct %.3f s   ratio %.2f\n", tcpCpu / gib, p2pCpu / gib,
                p2pCpu / tcpCpu);
    std::printf("24-byte round trip on channel 0, median of %d\n", rounds);
    std::printf("  plain TCP loopback      %7.1f us\n", tcpRtt);
    std::printf("  P2P direct              %7.1f us   ratio %.2f of TCP (target <= 2.00)\n", p2pRtt,
                p2pRtt / tcpRtt);
    std::printf("  P2P relayed             %7.1f us   ratio %.2f of TCP\n", relayRtt, relayRtt / tcpRtt);
    P2P_Close(direct);
    P2P_Close(relayed);
    bench::stop(device);

    // 256 sessions to one device process that holds them idle.
    const int sessions = 256;
    const pid_t idle = bench::spawn(bench::selfDir() + "p2p_bench", {"--idle-device", init, "BENCH-IDLE"});
    std::vector<int32_t> open;
    // The first session uses the retrying connect so the idle device is registered. The RSS
    // baseline is taken after it and after a 300 ms pause.
    open.push_back(connectRetrying("BENCH-IDLE", P2P_MODE_AUTO, init));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long devBefore = bench::rssKiB(idle), selfBefore = bench::rssKiB(getpid());
    while (int(open.size()) < sessions) {
        const int32_t s = P2P_ConnectByServer("BENCH-IDLE", P2P_MODE_AUTO, 0, init);
        if (s < 0) {
            std::fprintf(stderr, "session %zu: %s\n", open.size(), P2P_ErrorText(s));
            break;
        }
        open.push_back(s);
    }
    for (int32_t s : open)
        P2P_Write(s, 0, "a 24-byte command header", 24);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long devAfter = bench::rssKiB(idle), selfAfter = bench::rssKiB(getpid());
    const double devCpu0 = bench::cpuSeconds(idle), selfCpu0 = bench::cpuSeconds(getpid());
    const double idleSecs = quick ? 1.0 : 3.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSecs));
    const double devCpu = (bench::cpuSeconds(idle) - devCpu0) / idleSecs;
    const double selfCpu = (bench::cpuSeconds(getpid()) - selfCpu0) / idleSecs;
    int usable = 0;
    for (int32_t s : open)
        usable += P2P_Check(s, nullptr) == P2P_OK;
    // The first session is part of the baseline, so it is left out of the per-session divisor.
    const double n = double(open.size() - 1);
    std::printf("%zu concurrent sessions to one device process (%d still usable after %.0f s idle)\n",
                open.size(), usable, idleSecs);
    std::printf("  device side             %7.1f KiB per session, CPU %.3f of a core while idle\n",
                double(devAfter - devBefore) / n, devCpu);
    std::printf("  client side             %7.1f KiB per session, CPU %.3f of a core while idle\n",
                double(selfAfter - selfBefore) / n, selfCpu);
    for (int32_t s : open)
        P2P_Close(s);
    bench::stop(idle);

    // Many registered devices on one server.
    const int devices = quick ? 1000 : 10000;
    // Server RSS before the mass registration. Sessions from the earlier parts have already
    // touched this server.
    const long serverBefore = bench::rssKiB(server);
    long serverAfter = 0;
    double serverCpu = 0;
    // The idle duration is reused as the length of the ping phase.
    registerMany(port, devices, idleSecs, serverAfter, serverCpu, server);
    std::printf("%d devices registered on one server, each pinging once a second\n", devices);
    std::printf("  server                  %7.2f KiB per device (RSS %ld -> %ld KiB), CPU %.3f of a core\n",
                double(serverAfter - serverBefore) / devices, serverBefore, serverAfter, serverCpu);

    // The library is shut down before the server it talks to is stopped.
    P2P_DeInitialize();
    bench::stop(server);
    return 0;
}
