// The floor: a plain TCP connection on 127.0.0.1, measured in the same run.
#pragma once

#include <cstddef>

namespace bench {

double tcpBulkGbitPerSec(size_t totalBytes, size_t block);
double tcpRoundTripMicros(int rounds, size_t messageSize); // median

} // namespace bench
