// A p2pserver process plus this process initialised as both client and
// device, with helpers to set up session pairs.
#pragma once

#include "P2P_API.h"
#include "server_process.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace p2ptest {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

inline long long msSince(SteadyClock::time_point t) {
    return std::chrono::duration_cast<Ms>(SteadyClock::now() - t).count();
}

struct SessionPair {
    int32_t client = -1;
    int32_t device = -1;
};

class P2PTest : public ::testing::Test {
  protected:
    void SetUp() override {
        init_ = server_.initString(0);
        ASSERT_EQ(P2P_Initialize(init_.c_str()), P2P_OK);
    }
    void TearDown() override { P2P_DeInitialize(); }

    // Connects a client to uid (registering the device side first) and
    // accepts the session on the device side.
    SessionPair connectPair(const std::string& uid, uint8_t mode = P2P_MODE_AUTO) {
        SessionPair p;
        P2P_Listen(uid.c_str(), 0, init_.c_str()); // registers; returns at once
        auto accepted =
            std::async(std::launch::async, [&] { return P2P_Listen(uid.c_str(), 8000, init_.c_str()); });
        const auto start = SteadyClock::now();
        do {
            p.client = P2P_ConnectByServer(uid.c_str(), mode, 0, init_.c_str());
            if (p.client != P2P_ERR_DEVICE_OFFLINE) break;
            std::this_thread::sleep_for(Ms(20)); // registration still on its way
        } while (msSince(start) < 3000);
        if (p.client < 0) P2P_Listen_Break();
        p.device = accepted.get();
        return p;
    }

    ServerProcess server_;
    std::string init_;
};

inline int32_t writeAll(int32_t s, uint8_t ch, const std::string& data) {
    return P2P_Write(s, ch, data.data(), int32_t(data.size()));
}

inline std::string readExact(int32_t s, uint8_t ch, size_t n, uint32_t timeoutMs = 3000,
                             int32_t* result = nullptr) {
    std::string buf(n, '\0');
    int32_t size = int32_t(n);
    const int32_t r = P2P_Read(s, ch, buf.data(), &size, timeoutMs);
    if (result) *result = r;
    buf.resize(size_t(size));
    return buf;
}

} // namespace p2ptest
