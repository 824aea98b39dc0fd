/*
 * Linux process helpers built on fork/exec and /proc. spawn and stop start and end child programs.
 * rssKiB and the cpuSeconds pair read a process's figures from its status and stat files.
 * startServer combines selfDir and spawn to launch the p2pserver beside this executable and learns
 * its port from a file that the server writes.
 */
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

std::string selfDir() {
    char self[4096];
    // readlink does not terminate the string, so n is used as the length. On failure the path is
    // empty, rfind yields npos, and npos + 1 wraps to 0, giving an empty directory.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    // Keeps the trailing slash, so callers append a program name directly.
    return path.substr(0, path.rfind('/') + 1);
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            // A quiet child sends its stdout and stderr to /dev/null before exec.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(path.c_str(), argv.data());
        // If exec fails the child exits with 127 and the parent still receives its pid.
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    // A pid of 0 or below, such as a failed fork, is ignored. waitpid reaps the child so it leaves
    // no zombie.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

long rssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double cpuSeconds(pid_t pid) {
    return cpuSecondsOfStat("/proc/" + std::to_string(pid) + "/stat");
}

double cpuSecondsOfStat(const std::string& statPath) {
    std::ifstream f(statPath);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    // The fields are read after the last ')' because the command name may itself contain spaces or
    // parentheses. The +2 skips ") ", and the first field after it is field 3.
    if (all.rfind(')') == std::string::npos) return 0;
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    // Fields 14 and 15, utime and stime, are in clock ticks and are divided by ticks per second. A
    // missing file gives 0.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    // Works on its copy. For an even count it returns the upper middle value.
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

pid_t startServer(unsigned& port) {
    char tmpl[] = "/tmp/p2pbench.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/port";
    const pid_t pid = spawn(selfDir() + "p2pserver", {"--listen", "127.0.0.1:0", "--port-file", file});
    port = 0;
    // Polls the port file every 10 ms for up to 5 s. If the server never writes it, port stays 0
    // and the pid is still returned.
    for (int i = 0; i < 500 && !port; ++i) {
        std::ifstream f(file);
        if (!(f >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return pid;
}

} // namespace bench
