/*
 * Takes the single-instance lock before opening the log and installing the crash handler; false
 * stops start-up before either runs.
 */
#include "app/instance_start.h"

#include "app/crash_handler.h"
#include "app/diagnostics.h"
#include "app/single_instance.h"

namespace pelorin {

bool StartInstance() {
    if (!AcquireSingleInstance()) return false;
    OpenLog();
    InstallCrashHandler();
    return true;
}

} // namespace pelorin
