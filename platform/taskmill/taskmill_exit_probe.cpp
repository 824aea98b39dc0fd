// Queues slow routines and returns from main at once; each routine prints a
// line, so the caller can see that queued work still ran before the exit.
#include "taskmill.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

static void slowPrint(void* argument) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("ran %ld\n", static_cast<long>(reinterpret_cast<std::intptr_t>(argument)));
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 20;
    for (long i = 0; i < count; ++i)
        if (CallTaskmill(slowPrint, reinterpret_cast<void*>(i), 0) != 0) return 1;
    return 0;
}
