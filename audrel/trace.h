// Diagnostics of the library: each line is formatted into 512 bytes and handed to the trace sink,
// which writes to standard error when PELORIN_TRACE is 1 and otherwise drops the line.
#pragma once

#include <functional>

namespace audrel {

constexpr int kTraceLineSize = 512;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink (an empty function restores the default); tests collect the lines this way.
// Lines may arrive from the audio thread, so the sink must be safe to call from any thread.
using TraceSink = std::function<void(const char* line)>;
void SetTraceSink(TraceSink sink);

} // namespace audrel
