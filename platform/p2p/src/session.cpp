/*
 * Carries channels over one TCP socket with per-channel credit flow control, all state guarded by
 * mu_. Outgoing frames go straight to the socket with sendmsg while nothing is queued; whatever
 * the socket does not take is appended to out_, and flushLocked drains it when the loop reports
 * the socket writable. Incoming bytes pass through pumpLocked into the per-channel rings, driven
 * either by the loop (onReadable) or by an application thread that polls the socket itself in
 * waitOnSocket, which wakeFd_ can interrupt. Errors are sticky: failLocked records only the first
 * code and wakes every condition variable, and each blocking call rechecks error_ and localClosed_
 * after every wake-up.
 */
#include "session.h"

#include "arrivals.h"
#include "io_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace p2p {
namespace {

using namespace std::chrono_literals;
constexpr auto kPingEvery = 1s; // when nothing else was sent
constexpr auto kDeadAfter = 4s; // silence that ends the session
constexpr auto kLinger = 2s;    // how long a closed session may still flush
constexpr auto kReaderModeIdle = 10ms;
constexpr uint32_t kWindow = P2P_CHANNEL_WINDOW;
// Caps the window the peer advertises at 1 MiB, which keeps the out_ bound in sendFrameLocked
// finite.
constexpr uint32_t kMaxPeerWindow = 1u << 20;
// Room for two maximal DATA frames with their headers: 2 * (8 + 65536) = 131088 bytes.
constexpr size_t kReaderSize = 2 * (kHeaderSize + kMaxData);
constexpr size_t kControlSlack = 64 * 1024;

} // namespace

Session::Channel::Channel() : rx(kWindow) {}

Session::Session(int fd, SessionOrigin origin, uint32_t peerWindow)
    : fd_(fd), origin_(std::move(origin)), peerWindow_(std::min(peerWindow, kMaxPeerWindow)),
      reader_(Stream::Session, kReaderSize) {
    // Each channel may send the whole clamped peer window before the first credit arrives.
    for (auto& c : ch_)
        c.credit = peerWindow_;
    local_ = localAddr(fd);
    remote_ = peerAddr(fd);
    // May fail and leave -1; read and write then never poll the socket themselves and only wait on
    // the condition variables.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Session::~Session() {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// ---- application side -------------------------------------------------------

int32_t Session::read(uint8_t channel, char* buf, int32_t* size, uint32_t timeoutMs) {
    // A null buf is accepted only together with a size of zero.
    if (channel >= P2P_CHANNELS || !size || *size < 0 || (!buf && *size > 0)) return P2P_ERR_INVALID_ARGUMENT;
    const size_t want = size_t(*size);
    size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lk(mu_);
    Channel& c = ch_[channel];
    for (;;) {
        // After a local close, nothing more is handed out, even data already buffered.
        if (localClosed_) break;
        const size_t n = c.rx.pop(reinterpret_cast<uint8_t*>(buf) + got, want - got);
        // Every byte taken out of the ring counts toward the credit sent back to the peer.
        if (n) returnCreditLocked(channel, n);
        got += n;
        if (got == want) {
            *size = int32_t(got);
            return P2P_OK;
        }
        // error_ is checked only after the ring is drained, so data that arrived before the peer
        // closed can still be read.
        if (error_) break;
        const bool infinite = timeoutMs == P2P_INFINITE;
        // Polls the socket itself only when no other thread is polling it, the socket is open, a
        // loop is attached, the eventfd exists and time is left.
        if (!socketReader_ && fd_ >= 0 && loop_ && wakeFd_ >= 0 && (infinite || Clock::now() < deadline)) {
            waitOnSocket(lk, deadline, infinite);
            continue;
        }
        if (infinite) {
            c.readable.wait(lk);
        } else if (c.readable.wait_until(lk, deadline) == std::cv_status::timeout) {
            // One last pop catches data that arrived just as the wait timed out; a partial read
            // returns P2P_ERR_TIMEOUT with the partial count in size.
            const size_t m = c.rx.pop(reinterpret_cast<uint8_t*>(buf) + got, want - got);
            if (m) returnCreditLocked(channel, m);
            got += m;
            *size = int32_t(got);
            return got == want ? P2P_OK : P2P_ERR_TIMEOUT;
        }
    }
    *size = int32_t(got);
    // The loop only breaks on localClosed_ or error_, so this is always a failure code.
    return localClosed_ ? P2P_ERR_CLOSED_LOCALLY : error_;
}

int32_t Session::write(uint8_t channel, const char* buf, int32_t size) {
    if (channel >= P2P_CHANNELS || size < 0 || (!buf && size > 0)) return P2P_ERR_INVALID_ARGUMENT;
    std::unique_lock lk(mu_);
    Channel& c = ch_[channel];
    size_t done = 0;
    while (done < size_t(size)) {
        // Waits only while the channel has no credit; any credit at all lets a chunk go.
        while (!localClosed_ && !error_ && c.credit == 0) {
            // Credit comes in on the socket: wait on it directly rather than
            // for the loop to pass it on (one wake-up instead of two).
            if (!socketReader_ && fd_ >= 0 && loop_ && wakeFd_ >= 0)
                waitOnSocket(lk, Clock::now(), true);
            else
                c.writable.wait(lk);
        }
        if (localClosed_) return P2P_ERR_CLOSED_LOCALLY;
        if (error_) return error_;
        // For example, with 100000 bytes and 70000 credit: a 65536-byte frame, then 4464 bytes,
        // then a wait for more credit.
        const uint32_t n = uint32_t(std::min<size_t>({size_t(size) - done, c.credit, kMaxData}));
        sendFrameLocked(kData, channel, reinterpret_cast<const uint8_t*>(buf) + done, n);
        c.credit -= n;
        done += n;
    }
    // Sending the last chunk may have failed, in which case the caller gets the error instead of
    // the byte count.
    if (error_) return error_;
    return size;
}

int32_t Session::checkBuffer(uint8_t channel, uint32_t* writeSize, uint32_t* readSize) {
    if (channel >= P2P_CHANNELS) return P2P_ERR_INVALID_ARGUMENT;
    std::lock_guard lk(mu_);
    // Report what has arrived by now. A reader polling the socket takes in what arrives as it
    // arrives; taking it in here instead would leave that reader asleep beside its own bytes.
    if (readerMode_ && !socketReader_ && !error_) pumpLocked();
    const Channel& c = ch_[channel];
    // Bytes sent on this channel that the peer has not yet credited back.
    if (writeSize) *writeSize = peerWindow_ - c.credit;
    if (readSize) *readSize = uint32_t(c.rx.size());
    if (localClosed_) return P2P_ERR_CLOSED_LOCALLY;
    return error_;
}

int32_t Session::check(P2P_SessionInfo* info) {
    std::lock_guard lk(mu_);
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->socket = fd_;
        info->remotePort = remote_.port;
        info->localPort = local_.port;
        std::snprintf(info->remoteAddr, sizeof info->remoteAddr, "%s", addrText(remote_.ip).c_str());
        std::snprintf(info->localAddr, sizeof info->localAddr, "%s", addrText(local_.ip).c_str());
        info->mode = origin_.relayed ? 1 : 0;
        info->isDevice = origin_.isDevice ? 1 : 0;
        info->connectedMs =
            uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - created_).count());
        std::snprintf(info->uid, sizeof info->uid, "%s", origin_.uid.c_str());
    }
    if (localClosed_) return P2P_ERR_CLOSED_LOCALLY;
    return error_;
}

void Session::close() {
    std::lock_guard lk(mu_);
    if (localClosed_) return;
    // No CLOSE frame is sent on a failed session; its socket may be gone.
    if (!error_) sendFrameLocked(kClose, 0, nullptr, 0);
    localClosed_ = true;
    // Interrupts a thread polling the socket so it sees the close.
    wakeSocketReaderLocked();
    // tick keeps a closed session alive until out_ is flushed or this time passes.
    lingerUntil_ = Clock::now() + kLinger;
    for (auto& c : ch_) {
        c.readable.notify_all();
        c.writable.notify_all();
    }
}

// ---- sending ----------------------------------------------------------------

void Session::sendFrameLocked(uint8_t type, uint8_t channel, const uint8_t* payload, uint32_t n) {
    // Frames for a closed socket or a failed session are dropped without notice.
    if (fd_ < 0 || error_) return;
    uint8_t hdr[kHeaderSize];
    encodeHeader(hdr, FrameHeader{type, channel, 0, n});
    size_t sent = 0;
    // Sends directly only when nothing is queued, so frames never overtake queued bytes.
    if (out_.size() == outHead_) {
        iovec iov[2] = {{hdr, kHeaderSize}, {const_cast<uint8_t*>(payload), n}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = n ? 2 : 1;
        const ssize_t w = sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN and EINTR leave w negative, so sent is 0 and the whole frame is queued.
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            failLocked(P2P_ERR_CLOSED_BY_PEER);
            return;
        }
        lastTx_ = Clock::now();
        sent = w > 0 ? size_t(w) : 0;
        if (sent == kHeaderSize + n) return;
    }
    // Queue what the socket did not take; the loop flushes it.
    for (size_t i = sent; i < kHeaderSize; ++i)
        out_.push_back(hdr[i]);
    // For example, sent 20 of an 8-byte header and a 100-byte payload: the header is done, 12
    // payload bytes are skipped and 88 queued.
    const size_t skip = sent > kHeaderSize ? sent - kHeaderSize : 0;
    out_.insert(out_.end(), payload + skip, payload + n);
    // Data is bounded by credit; anything beyond that plus some control
    // frames means the peer floods pings without reading.
    if (out_.size() - outHead_ > size_t(peerWindow_) * P2P_CHANNELS + kControlSlack) {
        failLocked(P2P_ERR_PROTOCOL);
        return;
    }
    if (!writeInterest_) {
        writeInterest_ = true;
        updateInterestLocked();
    }
}

void Session::flushLocked() {
    while (fd_ >= 0 && outHead_ < out_.size()) {
        const ssize_t w =
            send(fd_, out_.data() + outHead_, out_.size() - outHead_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            outHead_ += size_t(w);
            lastTx_ = Clock::now();
            continue;
        }
        // Leaves the rest queued for the next writable event; a zero-byte send is treated as a
        // failure.
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) return;
        failLocked(P2P_ERR_CLOSED_BY_PEER);
        return;
    }
    // The buffer is reset only once fully drained; until then outHead_ advances so the front is
    // never erased byte by byte.
    out_.clear();
    outHead_ = 0;
    if (writeInterest_) {
        writeInterest_ = false;
        updateInterestLocked();
    }
}

void Session::returnCreditLocked(uint8_t channel, size_t n) {
    Channel& c = ch_[channel];
    c.unreported += uint32_t(n);
    // Batch credit so small messages do not each cost a frame back.
    if (c.unreported >= kWindow / 4 || (c.rx.size() == 0 && c.unreported >= kWindow / 16)) {
        uint8_t p[4];
        put32(p, c.unreported);
        sendFrameLocked(kCredit, channel, p, 4);
        c.unreported = 0;
    }
}

// ---- I/O loop side ----------------------------------------------------------

void Session::attach(IoLoop* loop, uint64_t key) {
    std::lock_guard lk(mu_);
    loop_ = loop;
    key_ = key;
}

bool Session::wantsWrite() {
    std::lock_guard lk(mu_);
    return outHead_ < out_.size();
}

void Session::updateInterestLocked() {
    // Read interest is off in reader mode because an application thread reads the socket then.
    if (loop_ && fd_ >= 0) loop_->setInterest(key_, fd_, !readerMode_, writeInterest_);
}

void Session::wakeSocketReaderLocked() {
    // Writes to the eventfd only while a poller exists; waitOnSocket drains the counter after each
    // poll.
    if (!socketReader_) return;
    uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
}

// Called and returns with lk held, but releases it during the poll, so any state may have changed
// on return.
void Session::waitOnSocket(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool infinite) {
    socketReader_ = true;
    if (!readerMode_) {
        readerMode_ = true;
        updateInterestLocked();
        if (loop_) loop_->readerModeBegan();
    }
    // fd_ is copied before unlocking; detach defers the close while socketReader_ is set, so this
    // descriptor stays open during the poll.
    const int fd = fd_;
    lk.unlock();
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int waitMs = 100; // bounded so keep-alive silence is still seen by tick()
    if (!infinite) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The +1 rounds up so poll does not return just before the deadline: 37 ms left waits 38,
        // an elapsed deadline waits 0, 500 ms left waits 100.
        waitMs = int(std::clamp<long long>(left + 1, 0, waitMs));
    }
    const int r = poll(p, 2, waitMs);
    lk.lock();
    if (p[1].revents) {
        uint64_t v;
        [[maybe_unused]] auto rd = ::read(wakeFd_, &v, sizeof v);
    }
    socketReader_ = false;
    // keepReaderMode measures reader-mode idleness from this time.
    lastPoll_ = Clock::now();
    if (closeDeferred_) {
        // The loop dropped the session while we polled: finish its detach.
        closeDeferred_ = false;
        ::close(fd_);
        fd_ = -1;
    } else if (r > 0 && p[0].revents && !error_) {
        pumpLocked();
    }
    // Data for other channels may have arrived, and a waiting reader or
    // writer may now have to take over polling.
    for (auto& c : ch_) {
        c.readable.notify_all();
        c.writable.notify_all();
    }
}

void Session::failLocked(int32_t code) {
    wakeSocketReaderLocked();
    // The first code wins, and later failures keep it.
    if (!error_) {
        error_ = code;
        // Any thread serving this session across channels gets a wake-up to notice the failure.
        arrivals().arrivedEverywhere(); // the threads serving this session have something to see
    }
    for (auto& c : ch_) {
        c.readable.notify_all();
        c.writable.notify_all();
    }
}

void Session::fail(int32_t code) {
    std::lock_guard lk(mu_);
    failLocked(code);
}

void Session::detach() {
    std::lock_guard lk(mu_);
    if (socketReader_) {
        closeDeferred_ = true; // a reader is polling this descriptor right now
        wakeSocketReaderLocked();
    } else {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The session ends here even without a peer failure, so every waiter returns
    // P2P_ERR_CLOSED_LOCALLY.
    if (!error_) failLocked(P2P_ERR_CLOSED_LOCALLY);
}

void Session::handleFrameLocked(const FrameView& f) {
    const FrameHeader& h = f.header;
    switch (h.type) {
    case kData: {
        Channel& c = ch_[h.channel];
        // A peer that respects our credit never has more than kWindow unread bytes on a channel.
        if (c.rx.size() + h.length > kWindow) return failLocked(P2P_ERR_PROTOCOL); // ignored our credit
        c.rx.push(f.payload, h.length);
        c.readable.notify_all();
        if (h.length) arrivals().arrived(h.channel);
        return;
    }
    case kCredit: {
        Channel& c = ch_[h.channel];
        const uint32_t v = get32(f.payload);
        // Sums in 64 bits so a huge credit value cannot wrap past the check.
        if (uint64_t(c.credit) + v > peerWindow_) return failLocked(P2P_ERR_PROTOCOL);
        c.credit += v;
        c.writable.notify_all();
        return;
    }
    case kPing:
        return sendFrameLocked(kPong, 0, nullptr, 0);
    case kPong:
        return;
    case kClose:
        return failLocked(P2P_ERR_CLOSED_BY_PEER);
    default:
        // Types that reach here passed headerValid for the session stream, so they can only be
        // HELLO or HELLO_ACK.
        return failLocked(P2P_ERR_PROTOCOL); // a second hello mid-session
    }
}

void Session::pumpLocked() {
    // At most 8 reads per call, so one busy socket holds the lock only for a bounded time.
    for (int round = 0; round < 8 && fd_ >= 0 && !error_; ++round) {
        uint8_t* space = reader_.space();
        const size_t room = reader_.spaceSize();
        const ssize_t r = recv(fd_, space, room, MSG_DONTWAIT);
        if (r == 0) {
            failLocked(P2P_ERR_CLOSED_BY_PEER);
            return;
        }
        if (r < 0) {
            if (errno != EAGAIN && errno != EINTR) failLocked(P2P_ERR_CLOSED_BY_PEER);
            return;
        }
        reader_.commit(size_t(r));
        lastRx_ = Clock::now();
        FrameView f;
        for (;;) {
            const auto next = reader_.next(f);
            // A partial frame stays in reader_ until more bytes arrive.
            if (next == FrameReader::Next::NeedMore) break;
            if (next == FrameReader::Next::Bad) {
                failLocked(P2P_ERR_PROTOCOL);
                return;
            }
            handleFrameLocked(f);
            if (error_) return;
        }
        // A short read means the socket had nothing more right then.
        if (size_t(r) < room) return;
    }
}

bool Session::onReadable() {
    std::lock_guard lk(mu_);
    pumpLocked();
    // False once the session failed, or once it was closed locally and everything queued is sent.
    return !error_ && !(localClosed_ && outHead_ == out_.size());
}

bool Session::onWritable() {
    std::lock_guard lk(mu_);
    flushLocked();
    return !error_ && !(localClosed_ && outHead_ == out_.size());
}

bool Session::keepReaderMode(Clock::time_point now) {
    std::lock_guard lk(mu_);
    if (readerMode_ && !socketReader_ && now - lastPoll_ >= kReaderModeIdle) {
        readerMode_ = false; // nobody reads it any more: the loop takes over
        updateInterestLocked();
    }
    return readerMode_;
}

bool Session::tick(Clock::time_point now) {
    std::lock_guard lk(mu_);
    if (error_) return false;
    // A closed session lingers only while bytes are queued and lingerUntil_ has not passed.
    if (localClosed_) return outHead_ < out_.size() && now < lingerUntil_;
    if (now - lastRx_ > kDeadAfter) {
        failLocked(P2P_ERR_PEER_TIMEOUT);
        return false;
    }
    // A ping goes out only when nothing at all was sent for kPingEvery, which keeps the peer's
    // lastRx_ fresh.
    if (now - lastTx_ >= kPingEvery) sendFrameLocked(kPing, 0, nullptr, 0);
    return !error_;
}

} // namespace p2p
