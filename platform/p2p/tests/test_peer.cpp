// A device in its own process, for tests that kill or freeze the peer:
//   p2p_testpeer SERVER_STRING UID
// Echoes channel 0 and streams a counting pattern on channel 2 (for at most
// 30 s per session) to every client.
#include "P2P_API.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

void serve(int32_t s) {
    std::thread echo([s] {
        char buf[4096];
        for (;;) {
            int32_t n = 1;
            if (P2P_Read(s, 0, buf, &n, P2P_INFINITE) != P2P_OK) return;
            uint32_t more = 0;
            P2P_Check_Buffer(s, 0, nullptr, &more);
            int32_t m = int32_t(more < sizeof buf - 1 ? more : sizeof buf - 1);
            if (m > 0 && P2P_Read(s, 0, buf + 1, &m, 0) < 0 && m == 0) return;
            if (P2P_Write(s, 0, buf, 1 + m) < 0) return;
        }
    });
    std::vector<char> block(16384);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (uint32_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
        for (auto& c : block)
            c = char(i);
        if (P2P_Write(s, 2, block.data(), int32_t(block.size())) < 0) break;
    }
    echo.join();
    P2P_Close(s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: p2p_testpeer SERVER_STRING UID\n");
        return 2;
    }
    if (P2P_Initialize(argv[1]) != P2P_OK) return 1;
    for (;;) {
        const int32_t s = P2P_Listen(argv[2], P2P_INFINITE, argv[1]);
        if (s < 0) break;
        std::thread(serve, s).detach();
    }
    P2P_DeInitialize();
    return 0;
}
