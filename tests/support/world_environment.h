// One SimWorld (p2pserver and room for cameras) for a whole GoogleTest
// program, with the P2P library initialised on its server; and the short
// engine timings end-to-end tests run with.
#pragma once

#include "device/session_timing.h"
#include "tests/support/sim_world.h"

namespace pelorin::test {

// The program's world; valid inside tests (set up before the first one).
SimWorld& World();

// Connection keeping at test speed: passes of 50 ms, quick reconnects.
SessionTiming FastSessionTiming();

} // namespace pelorin::test
