// Opening and closing the TCP sockets a connection uses.
#pragma once

#include <atomic>
#include <cstdint>

namespace linkvane {

inline constexpr int kConnectAttempts = 5;
inline constexpr int kConnectGaveUp = 5; // result: not connected after every attempt

// Opens a non-blocking TCP socket without Nagle's delay and connects it to an
// IPv4 address (network byte order) and port in at most five attempts of at
// most two seconds each. Returns 0 with the socket in *socketOut, kConnectGaveUp,
// or the errno of a failed socket call. stop ends the attempts early.
int connectWithRetries(uint32_t address, uint16_t port, const std::atomic<bool>& stop, int* socketOut);

// Closes with a reset rather than a graceful shutdown, as a dead connection deserves.
void closeAbortively(int socket);

} // namespace linkvane
