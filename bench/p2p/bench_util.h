// Process helpers for the benchmark: spawn programs, read /proc figures.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

std::string selfDir();
pid_t spawn(const std::string& path, const std::vector<std::string>& args, bool quiet = true);
void stop(pid_t pid);

long rssKiB(pid_t pid);       // resident set, KiB
double cpuSeconds(pid_t pid); // user + system
// The same from a stat file, such as /proc/self/task/TID/stat for one thread; 0 when it is gone.
double cpuSecondsOfStat(const std::string& statPath);

double median(std::vector<double> v);

// Starts p2pserver on an ephemeral loopback port; returns its pid and port.
pid_t startServer(unsigned& port);

} // namespace bench
