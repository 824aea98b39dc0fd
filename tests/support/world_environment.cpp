/*
 * Holds one SimWorld for the whole GoogleTest run. The registered environment creates it and
 * initialises the P2P library on its server before the first test, then deinitialises the library
 * before deleting the world after the last test.
 */
#include "tests/support/world_environment.h"

#include <P2P_API.h>
#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

SimWorld* g_world = nullptr;

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_world = new SimWorld();
        ASSERT_EQ(P2P_Initialize(g_world->serverString(0).c_str()), 0);
    }
    void TearDown() override {
        P2P_DeInitialize();
        delete g_world;
        g_world = nullptr;
    }
};

// Registered when a test program uses World(): this file is linked then.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

} // namespace

// Dereferences the pointer, so it is usable only between SetUp and TearDown.
SimWorld& World() { return *g_world; }

SessionTiming FastSessionTiming() {
    SessionTiming t;
    t.passSleepMs = 50;
    t.firstPassSleepMs = 10;
    t.resetSleepMs = 100;
    t.failedResetSleepMs = 50;
    t.querySleepMs = 5;
    t.retryThreshold = 10;
    return t;
}

} // namespace pelorin::test
