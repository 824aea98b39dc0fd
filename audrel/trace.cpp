/*
 * Formats each line into a fixed buffer, truncating longer output. It then delivers the line under
 * one mutex to the installed sink, or else to standard error when PELORIN_TRACE is exactly "1".
 * The same mutex orders sink replacement against delivery.
 */
#include "audrel/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace audrel {
namespace {

std::mutex g_sinkMutex;
TraceSink g_sink;

bool TraceToStderr() {
    // The variable is read once, on the first line traced with no sink installed; later changes to
    // the environment are not seen.
    static const bool enabled = [] {
        const char* value = std::getenv("PELORIN_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

} // namespace

void Trace(const char* format, ...) {
    char line[kTraceLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(line);
    else if (TraceToStderr())
        std::fputs(line, stderr);
}

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace audrel
