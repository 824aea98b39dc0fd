/*
 * Keeps the process-wide log file and trace sink, each behind its own mutex. OpenLog creates the
 * state folder and opens pelvolog.txt truncated. WriteLog formats a line, stamps it with the UTC
 * time and appends it flushed under the log lock, and CloseLog ends the file. Trace formats only
 * when a sink is set or PELORIN_TRACE is 1, then hands the text to the sink or to standard error.
 * FormatPath and MakeFolderChain are the bounded path helpers.
 */
#include "app/diagnostics.h"

#include "app/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace pelorin {
namespace {

std::mutex g_logLock;
std::FILE* g_log = nullptr;
std::string g_logPath;

std::mutex g_traceLock;
TraceSink g_traceSink;
// Set while a sink is installed: with nobody listening a trace costs no formatting.
std::atomic<bool> g_traceSinkSet{false};

bool traceToStderr() {
    // The variable is read once, on the first call; later changes to it are not seen.
    static const bool enabled = [] {
        const char* value = std::getenv("PELORIN_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool OpenLog() {
    {
        std::lock_guard lock(g_logLock);
        // While the log is open it is not reopened or truncated, but the banner is still written
        // again.
        if (!g_log) {
            const std::string folder = stateDir();
            MakeFolderChain(folder.c_str());
            g_logPath = folder + "/pelvolog.txt";
            g_log = std::fopen(g_logPath.c_str(), "w+b");
        }
        if (!g_log) return false;
    }
    // The banner is written after the lock is released because WriteLog takes the same lock, and a
    // std::mutex taken twice by one thread would deadlock.
    WriteLog("init client log\n ");
    return true;
}

void CloseLog() {
    std::lock_guard lock(g_logLock);
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
}

const char* LogPath() {
    std::lock_guard lock(g_logLock);
    // LogPath works before OpenLog too, building the same path OpenLog would use.
    if (g_logPath.empty()) g_logPath = stateDir() + "/pelvolog.txt";
    return g_logPath.c_str();
}

int FormatLogPrefix(char (&out)[16], int hour, int minute, int second, int millisecond) {
    return std::snprintf(out, sizeof out, "%d-%d-%d  %03d  ", hour, minute, second, millisecond);
}

void WriteLog(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    // Messages longer than 511 characters are cut to fit the buffer and its terminator.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc {};
    gmtime_r(&now.tv_sec, &utc);
    char prefix[16];
    // Nanoseconds become milliseconds in 0..999, e.g. 7500000 ns gives "007".
    FormatLogPrefix(prefix, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));

    // One lock per line so lines of different threads never interleave, and
    // a flush so the log survives a crash.
    std::lock_guard lock(g_logLock);
    if (!g_log) return;
    std::fputs(prefix, g_log);
    std::fputs(message, g_log);
    std::fflush(g_log);
}

void Trace(const char* format, ...) {
    // The relaxed check skips formatting when nobody listens. The sink itself is checked again
    // under the lock.
    if (!g_traceSinkSet.load(std::memory_order_relaxed) && !traceToStderr()) return;
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard lock(g_traceLock);
    if (g_traceSink) {
        g_traceSink(message);
    } else if (traceToStderr()) {
        std::fputs(message, stderr);
    }
}

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(g_traceLock);
    g_traceSink = std::move(sink);
    // A null sink clears the flag, so traces go back to standard error, and only when
    // PELORIN_TRACE is 1.
    g_traceSinkSet = bool(g_traceSink);
}

int FormatPath(char (&out)[kPathBufferSize], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    // An encoding error leaves an empty string and returns 0.
    if (wanted < 0) {
        out[0] = '\0';
        return 0;
    }
    // vsnprintf reports the full wanted length, which is capped at 259, e.g. a 400-character
    // result returns 259.
    return wanted < static_cast<int>(sizeof out) ? wanted : static_cast<int>(sizeof out) - 1;
}

void MakeFolderChain(const char* path) {
    if (!path || path[0] != '/') return;
    const std::string whole(path);
    // The search starts after the leading slash, so "/a/b/c" creates "/a" then "/a/b", and the
    // whole path comes after the loop. A trailing slash is harmless because the last prefix is
    // then the whole folder.
    for (std::size_t slash = whole.find('/', 1); slash != std::string::npos; slash = whole.find('/', slash + 1)) {
        const std::string prefix = whole.substr(0, slash);
        if (!isFolder(prefix)) ::mkdir(prefix.c_str(), 0755);
    }
    if (!isFolder(whole)) ::mkdir(whole.c_str(), 0755);
}

} // namespace pelorin
