/*
 * One epoll thread serves all sessions. Each session is stored in sessions_ under mu_ with a
 * non-zero key, while key 0 is the wake eventfd. Events are resolved to sessions with find and
 * passed to onWritable or onReadable, and a false return drops the session. Every 100 ms each
 * session is ticked. While readers_ is set, the loop wakes every 10 ms and asks each session
 * whether to keep reader mode.
 */
#include "io_loop.h"

#include "session.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace p2p {
namespace {
constexpr int kTickMs = 100;
constexpr int kReaderScanMs = 10;
} // namespace

IoLoop::IoLoop() {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { run(); });
}

IoLoop::~IoLoop() {
    // stop_ is set before the wake write, so the loop sees it as soon as epoll_wait returns.
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] auto w = write(wake_, &one, sizeof one);
    thread_.join();
    std::unordered_map<uint64_t, std::shared_ptr<Session>> left;
    {
        std::lock_guard lk(mu_);
        // Sessions are taken out under the lock and detached outside it.
        left.swap(sessions_);
    }
    for (auto& [key, s] : left)
        s->detach();
    ::close(wake_);
    ::close(ep_);
}

void IoLoop::add(const std::shared_ptr<Session>& s) {
    uint64_t key;
    {
        std::lock_guard lk(mu_);
        // Keys start at 1, so no session ever collides with the wake key 0.
        key = nextKey_++;
        sessions_[key] = s;
    }
    // The map entry exists before the fd is registered, so an immediate event finds the session.
    s->attach(this, key);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (s->wantsWrite() ? uint32_t(EPOLLOUT) : 0u);
    ev.data.u64 = key;
    epoll_ctl(ep_, EPOLL_CTL_ADD, s->fd(), &ev);
}

void IoLoop::setInterest(uint64_t key, int fd, bool read, bool write) {
    epoll_event ev{};
    ev.events = (read ? uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (write ? uint32_t(EPOLLOUT) : 0u);
    ev.data.u64 = key;
    epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
}

void IoLoop::readerModeBegan() {
    // Only the first raise wakes the loop, which switches it to the 10 ms timeout.
    if (readers_.exchange(true)) return;
    uint64_t one = 1;
    [[maybe_unused]] auto w = write(wake_, &one, sizeof one);
}

// Cleared before the scan and only set after it: a session entering reader
// mode meanwhile keeps the flag up.
void IoLoop::releaseIdleReaders(Clock::time_point now) {
    readers_ = false;
    bool any = false;
    for (auto& [key, s] : snapshot())
        any = s->keepReaderMode(now) || any;
    listed_.clear(); // a session dropped meanwhile goes now, not at the next scan
    if (any) readers_ = true;
}

// The list's storage is kept between calls (the callers clear it), so the loop's scans allocate
// nothing once it has grown.
std::vector<std::pair<uint64_t, std::shared_ptr<Session>>>& IoLoop::snapshot() {
    std::lock_guard lk(mu_);
    listed_.assign(sessions_.begin(), sessions_.end());
    return listed_;
}

size_t IoLoop::sessionCount() {
    std::lock_guard lk(mu_);
    return sessions_.size();
}

std::shared_ptr<Session> IoLoop::find(uint64_t key) {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second;
}

void IoLoop::drop(uint64_t key) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(mu_);
        auto it = sessions_.find(key);
        if (it == sessions_.end()) return;
        s = std::move(it->second);
        sessions_.erase(it);
    }
    // The fd is removed from epoll before detach.
    epoll_ctl(ep_, EPOLL_CTL_DEL, s->fd(), nullptr);
    s->detach();
}

void IoLoop::run() {
    pthread_setname_np(pthread_self(), "p2p-io");
    std::vector<epoll_event> evs(128);
    auto nextTick = Clock::now();
    auto nextScan = nextTick;
    while (!stop_) {
        const int n = epoll_wait(ep_, evs.data(), int(evs.size()), readers_ ? kReaderScanMs : kTickMs);
        for (int i = 0; i < n; ++i) {
            const uint64_t key = evs[i].data.u64;
            if (key == 0) {
                uint64_t v;
                [[maybe_unused]] auto r = read(wake_, &v, sizeof v);
                continue;
            }
            auto s = find(key);
            if (!s) continue;
            bool keep = true;
            // Writable is handled first; a false result skips the read.
            if (evs[i].events & EPOLLOUT) keep = s->onWritable();
            // Hangups and errors go through onReadable, so the session sees the close or error
            // there.
            if (keep && (evs[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                keep = s->onReadable();
            if (!keep) drop(key);
        }
        const auto now = Clock::now();
        if (readers_ && now >= nextScan) {
            nextScan = now + std::chrono::milliseconds(kReaderScanMs);
            releaseIdleReaders(now);
        }
        if (now >= nextTick) {
            nextTick = now + std::chrono::milliseconds(kTickMs);
            // Dropping while iterating is fine because listed_ is a separate copy.
            for (auto& [key, s] : snapshot())
                if (!s->tick(now)) drop(key);
            // Clearing releases the snapshot's references, so dropped sessions are freed now.
            listed_.clear();
        }
    }
}

} // namespace p2p
