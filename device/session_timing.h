// Timing of the connection keeping and the receive threads. The defaults
// are the program's; tests shorten them.
#pragma once

#include <cstdint>

namespace pelorin {

struct SessionTiming {
    int16_t retryThreshold = 250;       // supervisor passes after a failed connect before the next try
    uint32_t passSleepMs = 500;         // between two supervisor passes
    uint32_t firstPassSleepMs = 100;    // after the first pass
    uint32_t resetSleepMs = 1000;       // between closing a failed session and reconnecting
    uint32_t failedResetSleepMs = 500;  // after a failed reconnect
    uint32_t querySleepMs = 100;        // after each settings query
    uint32_t idleWaitMs = 200;          // receive threads: longest wait for data after a pass in which no device had anything
    uint32_t passEndSleepMs = 1;        // receive threads: after a pass that received something
    // A message whose bytes stop arriving part-way is given up after this
    // long instead of blocking every other device's replies.
    uint32_t headerReadTimeoutMs = 2000;
    uint32_t payloadReadTimeoutMs = 5000;
};

} // namespace pelorin
