// Small blocking helpers over non-blocking TCP sockets, each bounded by a
// deadline and abandonable through a caller-supplied check.
#pragma once

#include "wire.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace p2p {

using Clock = std::chrono::steady_clock;

// Returns a negative P2P_ERR_* code to abandon a wait, 0 to go on.
using AbortCheck = std::function<int32_t()>;

int makeTcpSocket(); // non-blocking, close-on-exec, TCP_NODELAY; -1 on failure
void setNoDelay(int fd);
void setNonBlocking(int fd);

// 0 when connected; P2P_ERR_TIMEOUT, P2P_ERR_SOCKET or the abort code.
int32_t connectTo(int fd, const Addr4& to, Clock::time_point deadline, const AbortCheck& abort);

// Waits until fd is ready for events (POLLIN/POLLOUT); same results.
int32_t waitFd(int fd, short events, Clock::time_point deadline, const AbortCheck& abort);

int32_t sendAll(int fd, const void* data, size_t n, Clock::time_point deadline, const AbortCheck& abort);

// Reads exactly n bytes (never more, so nothing of what follows is consumed).
// P2P_ERR_CLOSED_BY_PEER when the stream ends first.
int32_t recvExact(int fd, void* data, size_t n, Clock::time_point deadline, const AbortCheck& abort);

// Reads one whole frame that is legal on the stream and whose payload fits
// payloadMax; P2P_ERR_PROTOCOL otherwise.
int32_t recvFrame(int fd, FrameHeader& h, uint8_t* payload, size_t payloadMax, Stream s,
                  Clock::time_point deadline, const AbortCheck& abort);

Addr4 localAddr(int fd);
Addr4 peerAddr(int fd);

} // namespace p2p
