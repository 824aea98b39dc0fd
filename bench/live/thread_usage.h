// CPU time and wake-ups of this process's threads, summed by thread name.
#pragma once

#include <map>
#include <string>

struct ThreadUsage {
    double cpuSeconds = 0;
    unsigned long long wakeups = 0; // context switches, voluntary and forced
};

std::map<std::string, ThreadUsage> usageByThreadName();
