// Steady-clock time in nanoseconds: input stamps and latency figures.
#pragma once

#include <chrono>
#include <cstdint>

namespace korrin {

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace korrin
