/*
 * Lists this process's threads under /proc/self/task and adds each one's CPU seconds and context
 * switches into the entry for its name, so threads that share a name are summed.
 */
#include "thread_usage.h"

#include "bench_util.h"

#include <filesystem>
#include <fstream>

std::map<std::string, ThreadUsage> usageByThreadName() {
    std::map<std::string, ThreadUsage> byName;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ended between listing and reading has no readable comm and is skipped.
        if (!std::getline(comm, name)) continue;
        ThreadUsage& usage = byName[name];
        usage.cpuSeconds += bench::cpuSecondsOfStat(task.path() / "stat");
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                usage.wakeups += std::stoull(line.substr(line.find(':') + 1));
    }
    return byName;
}
