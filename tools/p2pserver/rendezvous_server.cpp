/*
 * A single-threaded epoll server that pairs viewers with registered devices and relays between
 * them. Each connection is a Conn keyed by its fd in conns_, and it moves through roles. A New
 * connection becomes a Device on registration, or a Client on lookup. A Client becomes
 * RelayWaiting when it asks for a relay, and then a Pipe when another connection joins with the
 * ticket offered to the device. devices_ maps uid to device and tickets_ maps ticket to waiting
 * client; close() clears both and parks the Conn until the loop round ends. open() must run before
 * run().
 */
#include "rendezvous_server.h"

#include "P2P_API.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace p2p {
namespace {

constexpr int64_t kHandshakeLimitMs = 10000; // a client must finish by then
constexpr int64_t kDeviceSilenceMs = 6000;   // devices ping every second
constexpr int64_t kRelayJoinMs = 4000;       // device must join a relay by then
// A relay side stops being read once its partner's queue passes the high mark and resumes below
// the low one; the gap keeps it from toggling on every write.
constexpr size_t kPipeHighWater = 256 * 1024;
constexpr size_t kPipeLowWater = 64 * 1024;
constexpr size_t kControlOutLimit = 64 * 1024; // a control peer that never reads

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

// scratch_ is the 64 KiB buffer that relayBytes reads into on each recv.
RendezvousServer::RendezvousServer(ServerOptions opts)
    : opts_(opts), rng_(std::random_device{}()), scratch_(64 * 1024) {}

// Only file descriptors are closed here; the Conn objects go with the containers.
RendezvousServer::~RendezvousServer() {
    for (auto& [fd, c] : conns_)
        ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    if (ep_ >= 0) ::close(ep_);
    if (sig_ >= 0) ::close(sig_);
}

void RendezvousServer::log(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "p2pserver: %s\n", line);
}

// SO_REUSEADDR lets a restart bind again while old sockets linger. The bound address is read back
// so that a requested port 0 reports the real port.
bool RendezvousServer::open(std::string& error) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(opts_.listen.ip);
    sa.sin_port = htons(opts_.listen.port);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(listener_, 1024) < 0) {
        error = std::string("cannot listen on ") + addrText(opts_.listen.ip) + ":" +
                std::to_string(opts_.listen.port) + ": " + std::strerror(errno);
        return false;
    }
    bound_ = localAddr(listener_);
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener_;
    epoll_ctl(ep_, EPOLL_CTL_ADD, listener_, &ev);

    // Blocking the signals routes them only through the signalfd, which epoll watches like a
    // socket; run() returns when it becomes readable. SIGPIPE is ignored in case any send lacks
    // MSG_NOSIGNAL.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sig_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    ev.data.fd = sig_;
    epoll_ctl(ep_, EPOLL_CTL_ADD, sig_, &ev);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// The 250 ms wait cap keeps tick() running about four times a second even when idle. graveyard_ is
// cleared only after the events and the tick, so a Conn closed mid-round stays valid for callers
// still holding it.
void RendezvousServer::run() {
    std::vector<epoll_event> evs(256);
    int64_t nextTick = nowMs();
    for (;;) {
        const int n = epoll_wait(ep_, evs.data(), int(evs.size()), 250);
        for (int i = 0; i < n; ++i) {
            const int fd = evs[i].data.fd;
            if (fd == sig_) {
                log("stopping (%zu connections, %zu devices)", conns_.size(), devices_.size());
                return;
            }
            if (fd == listener_) {
                acceptAll();
                continue;
            }
            auto it = conns_.find(fd);
            if (it == conns_.end() || it->second->fd < 0) continue;
            Conn& c = *it->second;
            // Writing first lets a drained queue unpause the partner. Reading is skipped if the
            // write closed the connection.
            if (evs[i].events & EPOLLOUT) onWritable(c);
            if (c.fd >= 0 && (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) onReadable(c);
        }
        if (nowMs() >= nextTick) {
            nextTick = nowMs() + 250;
            tick();
        }
        graveyard_.clear();
    }
}

// Accepts until the queue is empty (EAGAIN). Only running out of descriptors is logged. Each new
// connection gets 10 s to finish its handshake.
void RendezvousServer::acceptAll() {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const int fd =
            accept4(listener_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) log("accept: %s", std::strerror(errno));
            return;
        }
        setNoDelay(fd);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->seen = Addr4{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
        c->lastRxMs = nowMs();
        c->deadlineMs = c->lastRxMs + kHandshakeLimitMs;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
        conns_[fd] = std::move(c);
    }
}

// Read interest is dropped while paused; write interest exists only while output is queued.
void RendezvousServer::updateEvents(Conn& c) {
    epoll_event ev{};
    ev.events =
        (c.readPaused ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP)) | (c.pending() ? uint32_t(EPOLLOUT) : 0u);
    ev.data.fd = c.fd;
    epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
}

// A direct send is tried only when nothing is queued, so bytes keep their order. Any remainder is
// queued. A control connection whose queue passes 64 KiB is closed, while a Pipe is bounded
// instead by relayBytes pausing its partner. EPOLLOUT is enabled only on the move from empty to
// non-empty.
void RendezvousServer::send(Conn& c, const uint8_t* data, size_t n) {
    if (c.fd < 0) return;
    const bool wasEmpty = c.pending() == 0;
    size_t sent = 0;
    if (wasEmpty) {
        const ssize_t w = ::send(c.fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno != EAGAIN && errno != EINTR) return close(c);
        sent = w > 0 ? size_t(w) : 0;
    }
    if (sent == n) return;
    c.out.insert(c.out.end(), data + sent, data + n);
    if (c.role != Role::Pipe && c.pending() > kControlOutLimit) return close(c);
    if (wasEmpty) updateEvents(c);
}

void RendezvousServer::sendStatus(Conn& c, uint8_t type, int32_t status) {
    Frame<kStatusSize> f(type);
    put32(f.payload(), uint32_t(status));
    send(c, f);
}

// Drains the queue until the socket would block. Once more than 1 MiB has been consumed the front
// is erased, so a long-lived queue does not keep growing. An empty queue with closeWhenFlushed
// ends the connection here.
void RendezvousServer::onWritable(Conn& c) {
    while (c.pending()) {
        const ssize_t w = ::send(c.fd, c.out.data() + c.outHead, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            c.outHead += size_t(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) break;
        return close(c);
    }
    if (c.pending() == 0) {
        c.out.clear();
        c.outHead = 0;
        if (c.closeWhenFlushed) return close(c);
    } else if (c.outHead > (1u << 20)) {
        c.out.erase(c.out.begin(), c.out.begin() + long(c.outHead));
        c.outHead = 0;
    }
    // The relay partner was held back while this side's queue was long.
    if (c.peer && c.peer->readPaused && c.pending() < kPipeLowWater) {
        c.peer->readPaused = false;
        updateEvents(*c.peer);
    }
    updateEvents(c);
}

// At most four reads of scratch size per event, so one busy pipe cannot starve the others; a short
// read means the socket was drained. If forwarding closed the partner, this side closes too.
void RendezvousServer::relayBytes(Conn& from) {
    Conn& to = *from.peer;
    for (int round = 0; round < 4; ++round) {
        const ssize_t r = recv(from.fd, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return close(from);
        if (r < 0) return;
        send(to, scratch_.data(), size_t(r));
        if (to.fd < 0) return close(from);
        if (to.pending() > kPipeHighWater) {
            from.readPaused = true;
            updateEvents(from);
            return;
        }
        if (size_t(r) < scratch_.size()) return;
    }
}

// Pipe connections move raw bytes. The other roles buffer bytes in the reader and handle frames
// until more are needed. The loop stops if a frame closed the connection or turned it into a Pipe,
// since its leftover bytes were already forwarded.
void RendezvousServer::onReadable(Conn& c) {
    if (c.role == Role::Pipe) return relayBytes(c);
    const ssize_t r = recv(c.fd, c.reader.space(), c.reader.spaceSize(), MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return close(c);
    if (r < 0) return;
    c.reader.commit(size_t(r));
    c.lastRxMs = nowMs();
    FrameView f;
    while (c.fd >= 0 && c.role != Role::Pipe) {
        const auto next = c.reader.next(f);
        if (next == FrameReader::Next::NeedMore) return;
        if (next == FrameReader::Next::Bad) {
            if (opts_.verbose) log("malformed frame from %s, closing", addrText(c.seen.ip).c_str());
            return close(c);
        }
        onFrame(c, f);
    }
}

void RendezvousServer::onFrame(Conn& c, const FrameView& f) {
    switch (f.header.type) {
    // Allowed for New or Device. If the uid changes, the old entry is dropped. Another connection
    // holding the same uid is closed as stale, its uid cleared first so close() skips its device
    // bookkeeping. The ack carries status 0 and the address the server saw.
    case kRegister: {
        if (c.role != Role::New && c.role != Role::Device) return close(c);
        const Register reg = decodeRegister(f.payload);
        if (!uidValid(reg.uid.c_str())) {
            sendStatus(c, kRegisterAck, P2P_ERR_BAD_UID);
            return;
        }
        if (c.role == Role::Device && c.uid != reg.uid) devices_.erase(c.uid);
        auto it = devices_.find(reg.uid);
        if (it != devices_.end() && it->second != &c) {
            Conn* old = it->second; // a stale registration of a restarted device
            devices_.erase(it);
            old->uid.clear();
            close(*old);
        }
        c.role = Role::Device;
        c.uid = reg.uid;
        c.direct = reg.direct;
        devices_[reg.uid] = &c;
        if (opts_.verbose) log("device %s registered from %s", reg.uid.c_str(), addrText(c.seen.ip).c_str());
        Frame<kRegisterAckSize> ack(kRegisterAck);
        put32(ack.payload(), 0);
        encodeAddr(ack.payload() + 4, c.seen);
        return send(c, ack);
    }
    // An unknown uid still makes this a Client and answers DEVICE_OFFLINE with no addresses. A
    // device that reported a direct address is offered at it, plus at its seen IP with the direct
    // port when that IP differs.
    case kLookup: {
        if (c.role != Role::New) return close(c);
        c.uid = decodeUid(f.payload);
        c.role = Role::Client;
        auto it = devices_.find(c.uid);
        std::vector<Addr4> addrs;
        if (it != devices_.end()) {
            const Conn& d = *it->second;
            if (d.direct.ip != 0 && d.direct.port != 0) {
                addrs.push_back(d.direct);
                if (d.seen.ip != d.direct.ip) addrs.push_back(Addr4{d.seen.ip, d.direct.port});
            }
        }
        uint8_t buf[kHeaderSize + kLookupReplyFixed + kMaxLookupAddrs * kAddrSize] = {};
        const uint32_t len = uint32_t(kLookupReplyFixed + addrs.size() * kAddrSize);
        encodeHeader(buf, FrameHeader{kLookupReply, 0, 0, len});
        put32(buf + kHeaderSize, uint32_t(it == devices_.end() ? P2P_ERR_DEVICE_OFFLINE : 0));
        buf[kHeaderSize + 4] = uint8_t(addrs.size());
        for (size_t i = 0; i < addrs.size(); ++i)
            encodeAddr(buf + kHeaderSize + kLookupReplyFixed + i * kAddrSize, addrs[i]);
        return send(c, buf, kHeaderSize + len);
    }
    // The ticket is a random 64-bit value, nonzero and not in use. The offer goes to the device's
    // connection, and the client has 4 s for a connection with that ticket to join.
    case kRelayRequest: {
        if (c.role != Role::Client) return close(c);
        auto it = devices_.find(c.uid);
        if (it == devices_.end()) return sendStatus(c, kRelayReady, P2P_ERR_DEVICE_OFFLINE);
        uint64_t ticket;
        do
            ticket = rng_();
        while (ticket == 0 || tickets_.count(ticket));
        tickets_[ticket] = &c;
        c.role = Role::RelayWaiting;
        c.ticket = ticket;
        c.deadlineMs = nowMs() + kRelayJoinMs;
        Frame<kTicketSize> offer(kRelayOffer);
        put64(offer.payload(), ticket);
        return send(*it->second, offer);
    }
    // Only a fresh connection may join, and an unknown ticket closes it. Both sides then become
    // Pipe partners and each gets a zero kRelayReady.
    case kRelayJoin: {
        if (c.role != Role::New) return close(c);
        auto it = tickets_.find(get64(f.payload));
        if (it == tickets_.end()) return close(c);
        Conn& client = *it->second;
        tickets_.erase(it);
        client.ticket = 0;
        client.role = c.role = Role::Pipe;
        client.peer = &c;
        c.peer = &client;
        if (opts_.verbose) log("relaying %s", client.uid.c_str());
        sendStatus(client, kRelayReady, 0);
        sendStatus(c, kRelayReady, 0);
        // Anything either side sent early belongs to the other side now.
        if (c.reader.pendingSize()) send(client, c.reader.pending(), c.reader.pendingSize());
        if (client.reader.pendingSize()) send(c, client.reader.pending(), client.reader.pendingSize());
        c.reader.dropPending();
        client.reader.dropPending();
        return;
    }
    // Answers any role with the address this connection came from.
    case kProbe: {
        Frame<kAddrSize> reply(kProbeReply);
        encodeAddr(reply.payload(), c.seen);
        return send(c, reply);
    }
    case kPing: {
        Frame<0> pong(kPong);
        return send(c, pong);
    }
    case kPong:
        return;
    default:
        return close(c); // a frame only the server sends
    }
}

// Returns at once on an already-closed Conn. Ownership moves to graveyard_ so references held up
// the stack stay valid. A device entry is removed only if it still points at this Conn. The peer
// links are cleared before the recursive close so it cannot come back here.
void RendezvousServer::close(Conn& c) {
    if (c.fd < 0) return;
    epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    // Keep the object alive until the round ends: callers still hold it.
    auto it = conns_.find(c.fd);
    if (it != conns_.end()) {
        graveyard_.push_back(std::move(it->second));
        conns_.erase(it);
    }
    c.fd = -1;
    if (c.role == Role::Device && !c.uid.empty()) {
        auto dev = devices_.find(c.uid);
        if (dev != devices_.end() && dev->second == &c) devices_.erase(dev);
        if (opts_.verbose) log("device %s gone", c.uid.c_str());
    }
    if (c.ticket) tickets_.erase(c.ticket);
    if (Conn* p = c.peer) {
        c.peer = nullptr;
        p->peer = nullptr;
        // Deliver what the partner still has queued, then end it too.
        if (p->pending() == 0)
            close(*p);
        else
            p->closeWhenFlushed = true;
    }
}

// Due connections are collected first because close() erases from conns_. New and Client
// connections share the handshake deadline, and a Device goes after 6 s without data. A timed-out
// relay wait sends the client back to Client with CONNECT_FAILED and 1 s to ask again before it is
// closed.
void RendezvousServer::tick() {
    const int64_t now = nowMs();
    std::vector<Conn*> expired, relayFailed;
    for (auto& [fd, c] : conns_) {
        if (c->fd < 0) continue;
        switch (c->role) {
        case Role::New:
        case Role::Client:
            if (now > c->deadlineMs) expired.push_back(c.get());
            break;
        case Role::RelayWaiting:
            if (now > c->deadlineMs) relayFailed.push_back(c.get());
            break;
        case Role::Device:
            if (now - c->lastRxMs > kDeviceSilenceMs) expired.push_back(c.get());
            break;
        case Role::Pipe:
            break;
        }
    }
    for (Conn* c : relayFailed) {
        tickets_.erase(c->ticket);
        c->ticket = 0;
        c->role = Role::Client;
        c->deadlineMs = now + 1000;
        sendStatus(*c, kRelayReady, P2P_ERR_CONNECT_FAILED);
    }
    for (Conn* c : expired)
        close(*c);
}

} // namespace p2p
