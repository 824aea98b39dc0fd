// The library's single I/O thread: reads every session socket, flushes what
// writers could not send at once, and runs keep-alives.
#pragma once

#include "net.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace p2p {

class Session;

class IoLoop {
  public:
    IoLoop();
    ~IoLoop(); // fails and drops every session, joins the thread

    void add(const std::shared_ptr<Session>& s);
    // Which events the loop watches for a session: reading (unless one of
    // the application's readers is reading the socket itself) and writing.
    void setInterest(uint64_t key, int fd, bool read, bool write);
    size_t sessionCount();
    // A session's readers have taken its socket: from now until none is in
    // reader mode any more, the loop looks every few milliseconds whether
    // they have let it go, so that what arrives afterwards is not left lying.
    void readerModeBegan();

  private:
    void run();
    void drop(uint64_t key);
    void releaseIdleReaders(Clock::time_point now);
    // The sessions as they are now, in a list only the loop's thread uses.
    std::vector<std::pair<uint64_t, std::shared_ptr<Session>>>& snapshot();
    std::shared_ptr<Session> find(uint64_t key);

    int ep_ = -1;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> readers_{false}; // some session may be in reader mode
    std::mutex mu_;
    std::unordered_map<uint64_t, std::shared_ptr<Session>> sessions_;
    uint64_t nextKey_ = 1;
    std::vector<std::pair<uint64_t, std::shared_ptr<Session>>> listed_; // loop thread only
    std::thread thread_;
};

} // namespace p2p
