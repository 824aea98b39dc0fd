/*
 * Checks CallTaskmill from outside: it refuses bad arguments, returns before its routine runs,
 * runs at most kTaskmillMaxThreads routines at once, and still runs routines queued just before
 * the process exits. Gate makes routines block on a shared condition, so a test can count how many
 * are running, release them together and wait, with a time limit, for a count.
 */
#include "taskmill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Routines that block until released, counting how many run at once.
struct Gate {
    // All counters are guarded by mutex. changed is signalled on every change, so waitUntil
    // re-checks its predicate.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int mostAtOnce = 0;
    int finished = 0;

    static void routine(void* argument) {
        auto* gate = static_cast<Gate*>(argument);
        std::unique_lock lock(gate->mutex);
        ++gate->running;
        gate->mostAtOnce = std::max(gate->mostAtOnce, gate->running);
        gate->changed.notify_all();
        // Each routine blocks here until release, so running climbs to the number the pool lets
        // run at once.
        gate->changed.wait(lock, [gate] { return gate->open; });
        --gate->running;
        ++gate->finished;
        gate->changed.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    template <class Pred> bool waitUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, pred);
    }
};

TEST(Taskmill, RefusesNullRoutineAndNonZeroFlags) {
    int dummy = 0;
    EXPECT_EQ(CallTaskmill(nullptr, &dummy, 0), -1);
    EXPECT_EQ(CallTaskmill(Gate::routine, &dummy, 1), -1);
}

TEST(Taskmill, ReturnsAtOnceAndRunsEachRoutineOnceOnAnotherThread) {
    Gate gate;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(CallTaskmill(Gate::routine, &gate, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms); // did not wait for the routine
    ASSERT_TRUE(gate.waitUntil([&] { return gate.running == 1; }));
    gate.release();
    // Waiting for finished keeps the pool's thread from using gate after it leaves scope. The 50
    // ms pause gives a second run time to show.
    ASSERT_TRUE(gate.waitUntil([&] { return gate.finished == 1; }));
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.finished, 1);
}

TEST(Taskmill, RunsAtMostTheLimitAtOnceAndEventuallyEverything) {
    Gate gate;
    const int count = kTaskmillMaxThreads * 3;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(CallTaskmill(Gate::routine, &gate, 0), 0);
    // With 24 routines queued, only 8 can be running. The pause lets any extra thread start before
    // release, where mostAtOnce would record it.
    ASSERT_TRUE(gate.waitUntil([&] { return gate.running == kTaskmillMaxThreads; }));
    std::this_thread::sleep_for(50ms);
    gate.release();
    ASSERT_TRUE(gate.waitUntil([&] { return gate.finished == count; }));
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.mostAtOnce, kTaskmillMaxThreads);
}

TEST(Taskmill, RoutinesQueuedBeforeExitStillRunAndTheProcessEnds) {
    const int count = 30;
    std::string command = std::string(TASKMILL_EXIT_PROBE) + " " + std::to_string(count);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int lines = 0;
    char line[64];
    while (std::fgets(line, sizeof line, pipe))
        ++lines;
    // A zero exit status and exactly count lines show that every queued routine ran and the
    // process still ended.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(lines, count);
}

} // namespace
