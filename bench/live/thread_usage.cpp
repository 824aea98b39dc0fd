#include "thread_usage.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// utime and stime (fields 14 and 15 of a stat line) in seconds.
double cpuOfStatLine(const std::string& stat) {
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

std::map<std::string, ThreadUsage> usageByThreadName() {
    std::map<std::string, ThreadUsage> byName;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string stat = readFile(task.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ThreadUsage& usage = byName[stat.substr(open + 1, close - open - 1)];
        usage.cpuSeconds += cpuOfStatLine(stat);
        std::istringstream status(readFile(task.path() / "status"));
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                usage.wakeups += std::stoull(line.substr(line.find(':') + 1));
    }
    return byName;
}

double processCpuSeconds(int pid) {
    return cpuOfStatLine(readFile("/proc/" + std::to_string(pid) + "/stat"));
}
