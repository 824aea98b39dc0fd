// Milliseconds of the monotonic clock as a 32-bit count that wraps, like the
// tick count the timing rules of the program are written against.
#pragma once

#include <cstdint>
#include <ctime>

namespace pelorin {

inline uint32_t GetTickCount() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

} // namespace pelorin
