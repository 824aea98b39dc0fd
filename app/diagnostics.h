// The two diagnostic channels every part of the program writes to: the log
// file (start-up, device list load, main window, stream and disk events) and
// the trace (progress messages; standard error when PELORIN_TRACE=1).
// Also the two small path helpers.
#pragma once

#include <cstddef>
#include <functional>

namespace pelorin {

constexpr std::size_t kMessageBufferSize = 512; // formatted messages are cut to 511 characters
constexpr std::size_t kPathBufferSize = 260;

// Opens (and truncates) the log file if it is not open, then logs
// "init client log\n ". The folder is created. Returns false when the file
// cannot be opened; WriteLog then does nothing.
bool OpenLog();
void CloseLog();
// Full path of the log file.
const char* LogPath();

// One line to the log, prefixed with the UTC time as "%d-%d-%d  %03d  ".
// Nothing happens while the log is closed. Safe from any thread: a line is
// written whole.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 512-byte buffer and hands it to the trace sink.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the trace sink (null restores the default); tests collect traces.
using TraceSink = std::function<void(const char* message)>;
void SetTraceSink(TraceSink sink);

// Bounded formatting into a 260-byte path buffer; returns the number of
// characters written (the output is cut and terminated when too long).
int FormatPath(char (&out)[kPathBufferSize], const char* format, ...) __attribute__((format(printf, 2, 3)));

// Creates every missing folder of an absolute path, from the top down.
// Errors are ignored.
void MakeFolderChain(const char* path);

// The log-line prefix for a time of day, e.g. "9-5-3  007  ".
int FormatLogPrefix(char (&out)[16], int hour, int minute, int second, int millisecond);

} // namespace pelorin
