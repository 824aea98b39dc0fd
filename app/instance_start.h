// The first start-up steps of the program, in the order that keeps a running
// copy's diagnostics intact: a second copy is detected before it opens (and
// so truncates) the log.
#pragma once

namespace pelorin {

// Single-instance check, then the log, then the crash handler. Returns false
// for a second copy, which must end silently without touching anything.
bool StartInstance();

} // namespace pelorin
