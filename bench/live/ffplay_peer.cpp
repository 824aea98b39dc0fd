/*
 * Measures the CPU that a number of ffplay processes use while playing a clip on a private Xvfb
 * display, as seconds per stream-second. ffplayPeerCpu starts Xvfb and spawns the players tiled
 * four to a row. It waits two seconds, samples their CPU over `seconds`, then ends every process.
 * The result is -1 when ffplay or Xvfb is not on the path, when Xvfb gives no display, or when any
 * player failed to start or has exited.
 */
#include "ffplay_peer.h"

#include "bench_util.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// `command -v` succeeds only when the shell finds the program.
bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The child's stdout and stderr go to /dev/null. A failed spawn returns -1.
pid_t spawn(const std::vector<std::string>& args, char** env) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Sends SIGTERM and polls up to 100 times, 20 ms apart (about 2 s). It then sends SIGKILL and
// waits, so the child is always reaped.
void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts Xvfb on the first free display; its pid, and the display in `display`.
pid_t startXvfb(std::string& display) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"},
                            environ);
    // With -displayfd, Xvfb writes the number of the display it chose, then a newline, to that
    // descriptor. Closing this process's write end lets the read see end of file if Xvfb stops
    // without writing. For example, "1\n" gives ":1".
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (pid > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (pid > 0 && number.empty()) {
        end(pid);
        return -1;
    }
    display = ":" + number;
    return pid;
}

} // namespace

double ffplayPeerCpu(const std::string& clip, int streams, int width, int height, double seconds) {
    if (!onPath("ffplay") || !onPath("Xvfb")) return -1;
    std::string display;
    const pid_t xvfb = startXvfb(display);
    if (xvfb <= 0) return -1;
    // The players get only these variables. The dummy audio driver goes with -an.
    std::vector<std::string> envText = {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<pid_t> players;
    for (int i = 0; i < streams; ++i)
        players.push_back(spawn({"ffplay", "-v", "error", "-an", "-loop", "0", "-noborder", "-x",
                                 std::to_string(width), "-y", std::to_string(height), "-left",
                                 std::to_string(i % 4 * width), "-top", std::to_string(i / 4 * height), clip},
                                env.data()));
    // The warm-up keeps start-up work out of the sample.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto cpu = [&] {
        double sum = 0;
        for (pid_t p : players)
            sum += p > 0 ? bench::cpuSeconds(p) : 0;
        return sum;
    };
    const double before = cpu();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpu() - before;
    // The wall time is measured rather than taken from `seconds`, since the sleep can overrun.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool allRunning = true;
    for (pid_t p : players)
        allRunning = allRunning && p > 0 && waitpid(p, nullptr, WNOHANG) == 0;
    for (pid_t p : players)
        end(p);
    end(xvfb);
    // For example, 4 streams over 10 s of wall time using 2 CPU seconds in all give 0.05.
    return allRunning ? used / (streams * wall) : -1;
}
