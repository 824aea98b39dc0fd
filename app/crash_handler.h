// On a fatal signal, writes a crash report to Pelorin.dmp in the state folder
// (replacing an older one): signal, fault address, thread, backtrace and the
// memory map. Then the process ends with the same signal.
#pragma once

namespace pelorin {

void InstallCrashHandler();
// Full path of the crash report.
const char* CrashReportPath();

} // namespace pelorin
