// Device side of one UID: keeps it registered with a server (re-registering
// after the server restarts), accepts direct sessions on its own listening
// socket, joins the relay when the server asks, and queues accepted sessions
// for P2P_Listen.
#pragma once

#include "server_string.h"
#include "session.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace p2p {

class IoLoop;

class Device {
  public:
    Device(std::string uid, ServerList servers, IoLoop& loop, bool offerDirect);
    ~Device();

    // Unregisters (by closing the server connection), ends the thread and
    // makes listens return. The I/O loop is not used afterwards, so it may
    // go away even while a listener still holds this object.
    void stop();

    // Next accepted session; P2P_ERR_TIMEOUT / P2P_ERR_LISTEN_BROKEN / ...
    int32_t accept(uint32_t timeoutMs, const std::atomic<uint64_t>& breakGen, std::shared_ptr<Session>& out);
    void wakeListeners();
    // True while the server has acknowledged the registration on the
    // current server connection.
    bool registered() const { return registered_; }

  private:
    struct Pending;
    void stopOnce();
    void run();
    void connectServer();
    void dropServer();
    void onServerReadable();
    void joinRelay(uint64_t ticket);
    void onPendingReadable(Pending& p);
    void finishHandshake(Pending& p);
    void sendControl(const uint8_t* data, size_t n);

    std::string uid_;
    ServerList servers_;
    IoLoop& loop_;
    bool offerDirect_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Session>> accepted_;
    bool stopping_ = false;
    std::once_flag stopOnce_;

    // device thread only
    int wake_ = -1;
    int ctl_ = -1;
    Addr4 ctlServer_;
    int listener_ = -1;
    Clock::time_point nextTry_{};
    Clock::time_point ctlLastRx_{}, ctlLastTx_{};
    std::unique_ptr<FrameReader> ctlReader_;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::atomic<bool> registered_{false};
    std::thread thread_;
};

} // namespace p2p
