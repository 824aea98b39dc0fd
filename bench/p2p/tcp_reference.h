// The floor: a plain TCP connection on 127.0.0.1, measured in the same run.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

double tcpBulkGbitPerSec(size_t totalBytes, size_t block);
// Appends one sample (microseconds) per round.
void tcpRoundTrips(int rounds, size_t messageSize, std::vector<double>& us);

} // namespace bench
