/*
 * Runs the device side on its own thread. A poll loop keeps a control connection to the first
 * reachable server: it registers, pings after a second without sending, drops the connection after
 * four seconds without receiving, and retries every 500 ms. It also optionally listens for direct
 * connections and drives a list of pending handshakes. Relay offers open a new connection to the
 * same server, which must deliver a ready frame before the hello. Finished handshakes become
 * Sessions handed to the IoLoop and queued in accepted_, from which accept() takes them under mu_,
 * woken through cv_.
 */
#include "device.h"

#include "io_loop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace p2p {
namespace {

using namespace std::chrono_literals;
constexpr auto kRetryEvery = 500ms; // reconnect to the server after a failure
constexpr auto kConnectWait = 500ms;
constexpr auto kPingEvery = 1s;
constexpr auto kServerDeadAfter = 4s;
constexpr auto kHandshakeWait = 5s; // an incoming connection must say hello by then
constexpr size_t kMaxPending = 64;
constexpr size_t kMaxQueued = 32; // accepted sessions nobody listened for yet

} // namespace

// A connection waiting for its handshake. buf fits the larger stage, have counts the bytes
// received for the current stage, and done means the fd is closed or owned by a Session.
struct Device::Pending {
    int fd = -1;
    bool relayed = false;
    bool wantReady = false; // relay: the server's "paired" comes before the hello
    uint8_t buf[kHeaderSize + kHelloSize] = {};
    size_t have = 0;
    Clock::time_point deadline;
    bool done = false;
    // The ready stage needs a header plus a status word; the hello stage needs a header plus a
    // hello.
    size_t need() const { return wantReady ? kHeaderSize + kStatusSize : kHeaderSize + kHelloSize; }
};

Device::Device(std::string uid, ServerList servers, IoLoop& loop, bool offerDirect)
    : uid_(std::move(uid)), servers_(std::move(servers)), loop_(loop), offerDirect_(offerDirect) {
    // The eventfd lets stop() break the thread out of poll.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

Device::~Device() {
    stop();
    ::close(wake_);
}

void Device::stop() {
    std::call_once(stopOnce_, [this] { stopOnce(); });
}

void Device::stopOnce() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    uint64_t one = 1;
    // Writing to wake_ interrupts poll, so the thread reaches its stopping_ check at the top of
    // the loop.
    [[maybe_unused]] auto w = write(wake_, &one, sizeof one);
    // Joining before touching thread-only members keeps the closes below from racing the loop.
    thread_.join();
    dropServer();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    // Entries marked done have already closed or handed off their fd.
    for (auto& p : pending_)
        if (!p->done) ::close(p->fd);
    pending_.clear();
    std::lock_guard lk(mu_);
    // Sessions no listener ever took are closed here.
    for (auto& s : accepted_)
        s->close();
    accepted_.clear();
}

int32_t Device::accept(uint32_t timeoutMs, const std::atomic<uint64_t>& breakGen,
                       std::shared_ptr<Session>& out) {
    // The generation is captured at entry, so a breakGen change by another thread during the wait
    // ends it with LISTEN_BROKEN.
    const uint64_t gen = breakGen.load();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lk(mu_);
    auto ready = [&] { return stopping_ || breakGen.load() != gen || !accepted_.empty(); };
    if (timeoutMs == P2P_INFINITE) {
        cv_.wait(lk, ready);
    } else if (!cv_.wait_until(lk, deadline, ready)) {
        return P2P_ERR_TIMEOUT;
    }
    // A stop or a break wins over sessions that are already queued.
    if (stopping_ || breakGen.load() != gen) return P2P_ERR_LISTEN_BROKEN;
    out = std::move(accepted_.front());
    accepted_.pop_front();
    return P2P_OK;
}

void Device::wakeListeners() {
    // Notifying under mu_ means a listener that has just evaluated its predicate is already
    // waiting, so the wakeup is not lost.
    std::lock_guard lk(mu_);
    cv_.notify_all();
}

void Device::sendControl(const uint8_t* data, size_t n) {
    if (ctl_ < 0) return;
    // A failed send drops the server connection, which also schedules the next reconnect attempt.
    if (sendAll(ctl_, data, n, Clock::now() + kConnectWait, nullptr) < 0) {
        dropServer();
        return;
    }
    ctlLastTx_ = Clock::now();
}

void Device::dropServer() {
    // Registration counts only for the current connection, so it stays false until the next
    // acknowledgement.
    registered_ = false;
    if (ctl_ >= 0) ::close(ctl_);
    ctl_ = -1;
    ctlReader_.reset();
    nextTry_ = Clock::now() + kRetryEvery;
}

void Device::connectServer() {
    for (const Addr4& server : servers_.servers) {
        const int fd = makeTcpSocket();
        // A failure to create a socket stops the scan; the retry is scheduled below.
        if (fd < 0) break;
        if (connectTo(fd, server, Clock::now() + kConnectWait, nullptr) < 0) {
            ::close(fd);
            continue;
        }
        ctl_ = fd;
        ctlServer_ = server;
        // The control stream is parsed in a 256-byte frame buffer.
        ctlReader_ = std::make_unique<FrameReader>(Stream::Control, 256);
        ctlLastRx_ = ctlLastTx_ = Clock::now();
        // Listen on the address that reaches the server: on loopback that
        // keeps direct sessions on loopback too.
        Addr4 direct{};
        if (offerDirect_) {
            const Addr4 local = localAddr(fd);
            // A listener bound to a different local IP than the new server route is replaced.
            if (listener_ >= 0 && localAddr(listener_).ip != local.ip) {
                ::close(listener_);
                listener_ = -1;
            }
            if (listener_ < 0) {
                // The address is zeroed apart from the IP, so bind uses port 0 and the kernel
                // picks a port, which localAddr reads back below.
                listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = htonl(local.ip);
                if (bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ||
                    listen(listener_, 64) < 0) {
                    ::close(listener_);
                    listener_ = -1;
                }
            }
            // direct stays all-zero when direct connections are not offered or the listener could
            // not be set up.
            if (listener_ >= 0) direct = localAddr(listener_);
        }
        Frame<kRegisterSize> reg(kRegister);
        encodeRegister(reg.payload(), Register{uid_, direct});
        // If this send fails, the connection is dropped immediately and ctl_ returns to -1.
        sendControl(reg.data(), reg.size());
        return;
    }
    nextTry_ = Clock::now() + kRetryEvery;
}

void Device::joinRelay(uint64_t ticket) {
    if (pending_.size() >= kMaxPending) return;
    const int fd = makeTcpSocket();
    if (fd < 0) return;
    Frame<kTicketSize> join(kRelayJoin);
    put64(join.payload(), ticket);
    // The relay leg connects to the server that sent the offer and presents the ticket as its
    // first frame.
    if (connectTo(fd, ctlServer_, Clock::now() + kConnectWait, nullptr) < 0 ||
        sendAll(fd, join.data(), join.size(), Clock::now() + kConnectWait, nullptr) < 0) {
        ::close(fd);
        return;
    }
    auto p = std::make_unique<Pending>();
    p->fd = fd;
    p->relayed = true;
    p->wantReady = true;
    p->deadline = Clock::now() + kHandshakeWait;
    pending_.push_back(std::move(p));
}

void Device::onServerReadable() {
    const ssize_t r = recv(ctl_, ctlReader_->space(), ctlReader_->spaceSize(), MSG_DONTWAIT);
    // EOF or a hard error drops the server; EAGAIN and EINTR just wait for the next poll.
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return dropServer();
    if (r < 0) return;
    ctlReader_->commit(size_t(r));
    ctlLastRx_ = Clock::now();
    FrameView f;
    // Drains every complete frame in the reader before returning to poll.
    for (;;) {
        const auto next = ctlReader_->next(f);
        if (next == FrameReader::Next::NeedMore) return;
        if (next == FrameReader::Next::Bad) return dropServer();
        switch (f.header.type) {
        case kRelayOffer:
            joinRelay(get64(f.payload));
            break;
        case kPing: {
            Frame<0> pong(kPong);
            sendControl(pong.data(), pong.size());
            break;
        }
        case kRegisterAck:
            registered_ = int32_t(get32(f.payload)) == 0;
            if (!registered_) std::fprintf(stderr, "p2p: server refused registration of %s\n", uid_.c_str());
            break;
        default:
            break; // pongs and anything newer
        }
        // A handler may have dropped the server, which resets ctlReader_, so parsing must stop
        // before calling next on it.
        if (ctl_ < 0) return;
    }
}

void Device::finishHandshake(Pending& p) {
    // Marked done first: whatever happens next, the fd is either closed here or owned by the
    // Session.
    p.done = true;
    Hello hello;
    const FrameHeader h = decodeHeader(p.buf);
    int32_t status = P2P_OK;
    if (h.type != kHello || !headerValid(h, Stream::Session) || !decodeHello(p.buf + kHeaderSize, hello) ||
        hello.uid != uid_ || hello.window == 0) {
        status = P2P_ERR_DEVICE_REJECTED;
    }
    // The lock is held from the queue-size check to the push, so the kMaxQueued limit holds
    // against concurrent accept() calls.
    std::unique_lock lk(mu_);
    if (status == P2P_OK && accepted_.size() >= kMaxQueued) status = P2P_ERR_DEVICE_REJECTED;
    Frame<kHelloAckSize> ack(kHelloAck);
    put32(ack.payload(), uint32_t(status));
    put32(ack.payload() + 4, P2P_CHANNEL_WINDOW);
    // A rejection is still acknowledged with its status before the socket is closed.
    if (sendAll(p.fd, ack.data(), ack.size(), Clock::now() + kConnectWait, nullptr) < 0 || status != P2P_OK) {
        ::close(p.fd);
        return;
    }
    auto s = std::make_shared<Session>(p.fd, SessionOrigin{uid_, p.relayed, true}, hello.window);
    loop_.add(s);
    accepted_.push_back(std::move(s));
    cv_.notify_one();
}

void Device::onPendingReadable(Pending& p) {
    // Reads no more than the current stage needs, so hello bytes are never consumed while still
    // waiting for the ready frame.
    const ssize_t r = recv(p.fd, p.buf + p.have, p.need() - p.have, MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(p.fd);
        p.done = true;
        return;
    }
    if (r < 0) return;
    p.have += size_t(r);
    if (p.have < p.need()) return;
    if (p.wantReady) {
        const FrameHeader h = decodeHeader(p.buf);
        if (h.type != kRelayReady || !headerValid(h, Stream::Control) || get32(p.buf + kHeaderSize) != 0) {
            ::close(p.fd);
            p.done = true;
            return;
        }
        p.wantReady = false;
        // Resetting have makes the hello overwrite buf from its start.
        p.have = 0;
        return;
    }
    finishHandshake(p);
}

void Device::run() {
    pthread_setname_np(pthread_self(), "p2p-listen");
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lk(mu_);
            if (stopping_) return;
        }
        const auto now = Clock::now();
        if (ctl_ < 0 && now >= nextTry_) connectServer();
        // Any received bytes count as life; four seconds of silence drops the server.
        if (ctl_ >= 0 && now - ctlLastRx_ > kServerDeadAfter) dropServer();
        // A ping goes out only after a second without sending anything.
        if (ctl_ >= 0 && now - ctlLastTx_ >= kPingEvery) {
            Frame<0> ping(kPing);
            sendControl(ping.data(), ping.size());
        }
        for (auto& p : pending_)
            if (!p->done && now > p->deadline) {
                ::close(p->fd);
                p->done = true;
            }
        std::erase_if(pending_, [](const auto& p) { return p->done; });

        fds.clear();
        // The fds layout is 0 wake, 1 control, 2 listener, then the pendings in order. poll
        // ignores negative fds, so -1 entries are harmless.
        fds.push_back({wake_, POLLIN, 0});
        fds.push_back({ctl_, POLLIN, 0});
        fds.push_back({listener_, POLLIN, 0});
        for (auto& p : pending_)
            fds.push_back({p->fd, POLLIN, 0});
        // The 250 ms timeout keeps the timers above running; poll errors just restart the loop.
        if (poll(fds.data(), fds.size(), 250) <= 0) continue;
        if (fds[0].revents) {
            uint64_t v;
            [[maybe_unused]] auto r = read(wake_, &v, sizeof v);
        }
        if (ctl_ >= 0 && fds[1].revents) onServerReadable();
        // joinRelay may append to pending_ during onServerReadable; new entries lie past the end
        // of fds, so index i-3 still matches.
        for (size_t i = 3; i < fds.size(); ++i)
            if (fds[i].revents && !pending_[i - 3]->done) onPendingReadable(*pending_[i - 3]);
        if (listener_ >= 0 && fds[2].revents) {
            for (;;) {
                // Accepts until the backlog is empty. Connections beyond kMaxPending are accepted
                // only to be closed.
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                if (pending_.size() >= kMaxPending) {
                    ::close(fd);
                    continue;
                }
                setNoDelay(fd);
                auto p = std::make_unique<Pending>();
                p->fd = fd;
                p->deadline = Clock::now() + kHandshakeWait;
                pending_.push_back(std::move(p));
            }
        }
    }
}

} // namespace p2p
