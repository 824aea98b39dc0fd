// Refuses a second copy of the program: an exclusive lock on Pelorin.lock in
// the runtime folder, held for the life of the process.
#pragma once

namespace pelorin {

// True when this process is the only running copy (or already holds the
// lock); false when another process holds it. The lock is never released
// explicitly: it ends with the process.
bool AcquireSingleInstance();

} // namespace pelorin
