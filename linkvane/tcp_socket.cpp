/*
 * Implements one client connection: connecting, framed and raw sending, a receive thread, delivery
 * to the caller's callbacks, and reconnects run on the taskmill pool. The receive thread and
 * senders touch the socket only under m_ioMutex, and every reconnect or close increments
 * m_generation, so work begun on an older socket stops instead of using its replacement. A socket
 * failure marks the connection down and the receive thread schedules reconnects, each holding a
 * shared_ptr so the object outlives it.
 */
#include "tcp_socket.h"

#include "log_file.h"
#include "socket_connect.h"
#include "taskmill.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linkvane {

namespace {

constexpr int kReadWaitMs = 50;
constexpr int kWriteWaitSliceMs = 50;

CLogFile& logFile() {
    return CLogFile::instance();
}

bool transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

using Owner = std::shared_ptr<TcpSocket>;

// Set while deliver runs a callback on this thread, so StopCallbacks called from inside one skips
// the mutex that thread already holds.
thread_local bool tInCallback = false;

} // namespace

TcpSocket::TcpSocket(bool framed, CliRawCallback rawCallback, CliDataCallback framedCallback, void* context)
    : m_framed(framed), m_rawCallback(rawCallback), m_framedCallback(framedCallback), m_context(context),
      // Buffers are not cleared: pages a connection never touches cost nothing.
      m_sendBuffer(new uint8_t[kSendBufferSize]) {
    // Only the reader's own buffer is allocated; RecvData picks the reader by the same flag.
    if (m_framed)
        m_reassembler = std::make_unique<FrameReassembler>(kReassemblyCapacity);
    else
        m_readBuffer.reset(new uint8_t[kReadBufferSize]);
}

TcpSocket::~TcpSocket() {
    CloseNet();
}

int TcpSocket::ConnectServer(uint32_t address, uint16_t port, int slot, bool autoReconnect) {
    {
        std::lock_guard io(m_ioMutex);
        closeAbortively(m_socket);
        m_socket = -1;
    }
    m_slot = slot;
    m_address = address;
    m_port = port;
    m_autoReconnect = autoReconnect;

    int s = -1;
    if (const int result = connectWithRetries(address, port, m_stop, &s)) return result;

    std::lock_guard io(m_ioMutex);
    if (m_closing) { // closed by another thread while connecting
        closeAbortively(s);
        return kConnectGaveUp;
    }
    m_socket = s;
    // A new generation makes sends on an older socket give up and the framed reader drop partial
    // data.
    ++m_generation;
    m_connected = true;
    m_recvThread = std::thread([this] { RecvThread(); });
    return 0;
}

int TcpSocket::Senddata_VX(int cmd, uint32_t sn, const void* payload, int length) {
    logFile().Write(1, "TcpSocket::Senddata_VX cmd=%d \n", cmd);
    // Saved before sending, so reconnectnet can resend it on each new connection even if this send
    // fails.
    if (cmd == kReplayCommand) saveReplay(payload, length);
    return sendFramed(cmd, sn, nullptr, payload, length);
}

int TcpSocket::Senddata_VX_uuid(int cmd, uint32_t sn, const void* uuid, const void* payload, int length) {
    if (uuid == nullptr) return -1;
    return sendFramed(cmd, sn, uuid, payload, length);
}

void TcpSocket::saveReplay(const void* payload, int length) {
    std::lock_guard lock(m_replayMutex);
    // A payload that does not fit is not replayed at all: a cut one would be a corrupt command.
    if (length < 0 || static_cast<std::size_t>(length) > kSavedCommandMax ||
        (payload == nullptr && length > 0)) {
        m_replayLength = 0;
        return;
    }
    if (length > 0) std::memcpy(m_replayPayload, payload, static_cast<std::size_t>(length));
    m_replayLength = length;
}

int TcpSocket::sendFramed(int cmd, uint32_t sn, const void* uuid, const void* payload, int length) {
    const std::size_t prefix = uuid ? kUuidBlockSize : 0;
    // Bounding by the space left after header and uuid keeps both copies inside the fixed send
    // buffer.
    if (length < 0 || (payload == nullptr && length > 0) ||
        static_cast<std::size_t>(length) > kSendBufferSize - kFrameHeaderSize - prefix)
        return -1;
    // Another sender still owns the buffer: give up rather than write over its message.
    if (!m_sendLock.take(kSendLockWait)) return -1;

    uint8_t* out = m_sendBuffer.get();
    encodeFrameHeader(out, static_cast<uint16_t>(cmd), sn, static_cast<uint32_t>(length + prefix));
    if (uuid) std::memcpy(out + kFrameHeaderSize, uuid, kUuidBlockSize);
    if (payload) std::memcpy(out + kFrameHeaderSize + prefix, payload, static_cast<std::size_t>(length));
    logFile().Write(1, "Client send cmd %x,sn:%d dalen:%d\n", cmd, static_cast<int>(sn), length);
    const int result = SendDataEx(out, static_cast<int>(kFrameHeaderSize + prefix) + length);
    m_sendLock.give();
    return result;
}

int TcpSocket::SendDataEx(const void* buffer, int length) {
    // When connected, a zero length returns 0 before the buffer is checked.
    if (!m_connected) return -1;
    logFile().Write(1, "Client SendDataEx  dalen:%d\n", length);
    if (length == 0) return 0;
    if (length < 0 || buffer == nullptr) return -1;

    uint64_t generation;
    {
        std::lock_guard io(m_ioMutex);
        if (m_socket < 0) return -1;
        generation = m_generation;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(length)) {
        int s;
        ssize_t accepted;
        int error;
        {
            std::lock_guard io(m_ioMutex);
            // A message is never continued on a new socket: the server would get half of it.
            if (m_socket < 0 || !m_connected || m_generation != generation) return -1;
            s = m_socket;
            // MSG_DONTWAIT keeps the send from blocking while m_ioMutex is held; MSG_NOSIGNAL
            // turns a closed peer into an error instead of SIGPIPE.
            accepted = ::send(s, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            error = errno;
        }
        if (accepted > 0) {
            sent += static_cast<std::size_t>(accepted);
            continue;
        }
        if (accepted < 0 && transient(error)) {
            // Waited in slices so that a close ends the wait; the socket is re-checked before the next send.
            pollfd p{s, POLLOUT, 0};
            ::poll(&p, 1, kWriteWaitSliceMs);
            if (m_stop) return -1;
            continue;
        }
        // A send returning 0 or a lasting error ends the message with -1; bytes already sent stay
        // sent.
        return -1;
    }
    return length;
}

int TcpSocket::RecvData() {
    return m_framed ? receiveFramed() : receiveRaw();
}

int TcpSocket::receiveRaw() {
    ssize_t result;
    int error;
    {
        std::lock_guard io(m_ioMutex);
        if (m_socket < 0) return 0;
        // Recorded so markDown below affects only this socket, not one a reconnect installed
        // since.
        m_readGeneration = m_generation;
        result = ::recv(m_socket, m_readBuffer.get(), kRawReadMax, 0);
        error = errno;
    }
    if (result < 0 && transient(error)) return 0;
    if (result <= 0) markDown(m_readGeneration);
    // The raw callback gets the byte count, 0 when the server closed, or -1 on error.
    if (m_rawCallback)
        deliver([&] {
            m_rawCallback(m_slot, m_readBuffer.get(), result < 0 ? -1 : static_cast<int32_t>(result),
                          m_context);
        });
    return result > 0 ? static_cast<int>(result) : -1;
}

int TcpSocket::receiveFramed() {
    ssize_t result;
    int error;
    {
        std::lock_guard io(m_ioMutex);
        if (m_socket < 0) return 0;
        if (m_generation != m_readGeneration) {
            // A new connection starts at a message boundary: bytes of the old one can never complete.
            m_reassembler->reset();
            m_readGeneration = m_generation;
        }
        // commit then hands the bytes to the reassembler with this object as the handler for
        // onMessage and onOversize.
        result = ::recv(m_socket, m_reassembler->freeSpace(), m_reassembler->freeBytes(), 0);
        error = errno;
    }
    if (result < 0 && transient(error)) return 0;
    if (result <= 0) {
        markDown(m_readGeneration);
        if (m_framedCallback)
            deliver([&] { m_framedCallback(m_slot, -1, -1, nullptr, result == 0 ? 0 : -1, m_context); });
        return result == 0 ? -1 : -2;
    }
    m_reassembler->commit(static_cast<std::size_t>(result), *this);
    return 0;
}

void TcpSocket::onMessage(const ReceivedHeader& header, const uint8_t* body) {
    logFile().Write(1, "Client recv cmd %x,sn:%d dalen:%d\n", header.cmd, header.sn,
                    static_cast<int>(header.dalen));
    if (m_framedCallback)
        deliver([&] {
            m_framedCallback(m_slot, header.cmd, header.sn, body, static_cast<int32_t>(header.dalen),
                             m_context);
        });
}

void TcpSocket::onOversize(const ReceivedHeader& header) {
    logFile().Write(1, "Client recv cmd %x,sn:%d dalen:%u too long, discarded\n", header.cmd, header.sn,
                    header.dalen);
}

template <class Call> void TcpSocket::deliver(Call call) {
    // StopCallbacks waits on this mutex; because RequestStop sets m_closing before that wait, no
    // callback starts after StopCallbacks returns.
    std::lock_guard lock(m_callbackMutex);
    if (m_closing) return; // the caller has closed the slot: its context may be gone
    tInCallback = true;
    call();
    tInCallback = false;
}

void TcpSocket::markDown(uint64_t generation) {
    std::lock_guard io(m_ioMutex);
    // A failure seen on an older generation cannot mark a fresh connection down.
    if (m_generation == generation) m_connected = false;
}

void TcpSocket::RecvThread() {
    while (!m_closing) {
        if (m_connected) {
            int s;
            {
                std::lock_guard io(m_ioMutex);
                // Polling outside the lock lets senders and reconnects proceed; RecvData rechecks
                // the socket under it.
                s = m_socket;
            }
            if (s < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, kReadWaitMs) <= 0) continue;
            if (RecvData() >= 0) continue;
            if (!m_autoReconnect) break; // stays down; only a close remains
            // Once m_connected is cleared, later passes take the pause branch and retry every
            // kReconnectPause.
            scheduleReconnect();
        } else {
            if (m_stop) break;
            {
                std::unique_lock lock(m_pauseMutex);
                // wakePause ends this wait early after a stop or a successful reconnect.
                m_pauseWake.wait_for(lock, kReconnectPause, [this] { return m_stop || m_connected; });
            }
            // Only while still down: a connection that came back is left alone.
            if (!m_stop && !m_connected) scheduleReconnect();
        }
    }
}

void TcpSocket::scheduleReconnect() {
    // exchange tests and sets in one step, so concurrent callers queue a single reconnect.
    if (m_reconnectQueued.exchange(true)) return;
    Owner self = weak_from_this().lock();
    // Empty when no shared_ptr owns the object or its last owner is releasing it.
    if (!self) {
        m_reconnectQueued = false;
        return;
    }
    // The heap shared_ptr keeps the connection alive until ReconnectRoutine deletes it.
    auto* argument = new Owner(std::move(self));
    if (CallTaskmill(&TcpSocket::ReconnectRoutine, argument, 0) != 0) {
        delete argument;
        m_reconnectQueued = false;
    }
}

void TcpSocket::ReconnectRoutine(void* connection) {
    std::unique_ptr<Owner> owner(static_cast<Owner*>(connection));
    (*owner)->m_reconnectQueued = false;
    (*owner)->reconnectnet();
}

int TcpSocket::reconnectnet() {
    logFile().Write(1, "TcpSocket::reconnectnet \n");
    if (m_stop) return 0; // being destroyed: nothing left to reconnect
    if (m_reconnecting.exchange(true)) return 0;
    {
        std::lock_guard io(m_ioMutex);
        closeAbortively(m_socket);
        m_socket = -1;
        // The new generation stops sends and reads still using the old socket.
        ++m_generation;
    }
    int s = -1;
    const int result = connectWithRetries(m_address, m_port, m_stop, &s);
    if (result != 0) {
        m_reconnecting = false;
        return result == kConnectGaveUp ? -1 : result;
    }
    {
        std::lock_guard io(m_ioMutex);
        if (m_closing) {
            closeAbortively(s);
            m_reconnecting = false;
            return -1;
        }
        m_socket = s;
        // A second increment marks the new socket, so the framed reader restarts reassembly.
        ++m_generation;
        m_connected = true;
    }
    m_reconnecting = false;
    wakePause();

    uint8_t payload[kSavedCommandMax];
    int length;
    {
        std::lock_guard lock(m_replayMutex);
        length = m_replayLength;
        std::memcpy(payload, m_replayPayload, static_cast<std::size_t>(length));
    }
    if (length > 0) Senddata_VX(kReplayCommand, kReplaySn, payload, length);
    return 0;
}

void TcpSocket::RequestStop() {
    // m_stop ends connect attempts, send waits and the pause; m_closing ends the receive loop and
    // further callbacks.
    m_stop = true;
    m_closing = true;
    wakePause();
}

void TcpSocket::StopCallbacks() {
    RequestStop();
    if (tInCallback) return;
    std::lock_guard lock(m_callbackMutex); // waits out a callback in progress
}

void TcpSocket::wakePause() {
    { std::lock_guard lock(m_pauseMutex); }
    m_pauseWake.notify_all();
}

void TcpSocket::CloseNet() {
    RequestStop();
    std::thread receiver;
    {
        std::lock_guard io(m_ioMutex);
        // Moved out under the lock, so a second CloseNet finds nothing to join.
        receiver = std::move(m_recvThread);
    }
    if (receiver.joinable()) {
        // A thread cannot join itself, so the receive thread closing its own connection detaches
        // instead.
        if (receiver.get_id() == std::this_thread::get_id())
            receiver.detach();
        else
            receiver.join();
    }
    std::lock_guard io(m_ioMutex);
    closeAbortively(m_socket);
    m_socket = -1;
    ++m_generation;
    m_connected = false;
}

void TcpSocket::DestroySocket(void* connection) {
    // Freeing this reference after CloseNet may destroy the connection; the destructor's CloseNet
    // then has nothing left to do.
    std::unique_ptr<Owner> owner(static_cast<Owner*>(connection));
    (*owner)->CloseNet();
}

} // namespace linkvane
