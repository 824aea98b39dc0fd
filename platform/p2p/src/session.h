// One session: a TCP stream carrying channels 0-7 with per-channel credit
// flow control. Application threads call read/write/checkBuffer/close; the
// I/O loop thread calls onReadable/onWritable/tick.
//
// Receiving: normally the I/O loop reads the socket and wakes readers. A
// reader that has to wait and finds nobody else polling the socket polls it
// itself (one thread hand-over less per message, which halves the round-trip
// overhead). The session then stays in "reader mode", the loop not watching
// its socket, until no reader has polled it for 10 ms: the loop looks every
// 10 ms while any session is in reader mode, so data that comes after the
// last reader left is taken in within about 20 ms. Meanwhile
// P2P_Check_Buffer and writers waiting for credit read the socket too.
// Every data frame queued is counted in arrivals() for the threads waiting
// on its channel across sessions.
//
// Memory bound per session: the frame reader (128 KiB), received data of at
// most P2P_CHANNEL_WINDOW per channel (rings grow only as data waits), and
// unsent data of at most the peer's window per channel plus 64 KiB of
// control frames: about 4.3 MiB in the worst case, ~130 KiB when idle.
#pragma once

#include "P2P_API.h"
#include "byte_ring.h"
#include "frame_reader.h"
#include "net.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace p2p {

class IoLoop;

struct SessionOrigin {
    std::string uid;
    bool relayed = false;
    bool isDevice = false;
};

class Session {
  public:
    Session(int fd, SessionOrigin origin, uint32_t peerWindow);
    ~Session();

    int32_t read(uint8_t channel, char* buf, int32_t* size, uint32_t timeoutMs);
    int32_t write(uint8_t channel, const char* buf, int32_t size);
    int32_t checkBuffer(uint8_t channel, uint32_t* writeSize, uint32_t* readSize);
    int32_t check(P2P_SessionInfo* info);
    void close();

    // ---- I/O loop side -------------------------------------------------
    void attach(IoLoop* loop, uint64_t key);
    int fd() const {
        std::lock_guard lk(mu_);
        return fd_;
    }
    bool wantsWrite();
    bool onReadable(); // false: the loop drops the session
    bool onWritable();
    bool tick(Clock::time_point now);
    // Gives the socket back to the loop once no reader has polled it for a
    // short while; true while the session stays in reader mode.
    bool keepReaderMode(Clock::time_point now);
    void detach();           // closes the socket
    void fail(int32_t code); // sticky error, wakes every waiter

  private:
    void failLocked(int32_t code);
    void sendFrameLocked(uint8_t type, uint8_t channel, const uint8_t* payload, uint32_t n);
    void flushLocked();
    void handleFrameLocked(const FrameView& f);
    void pumpLocked(); // reads what the socket has and dispatches the frames
    void updateInterestLocked();
    void waitOnSocket(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool infinite);
    void wakeSocketReaderLocked();
    void returnCreditLocked(uint8_t channel, size_t n);

    mutable std::mutex mu_;
    int fd_;
    SessionOrigin origin_;
    uint32_t peerWindow_;
    Clock::time_point created_ = Clock::now();
    Clock::time_point lastRx_ = created_;
    Clock::time_point lastTx_ = created_;
    Clock::time_point lingerUntil_{};
    int32_t error_ = 0; // peer-side failure, negative once set
    bool localClosed_ = false;
    IoLoop* loop_ = nullptr;
    uint64_t key_ = 0;
    bool writeInterest_ = false;
    bool readerMode_ = false;      // application threads read the socket, the loop does not
    bool socketReader_ = false;    // one of them is polling it right now
    Clock::time_point lastPoll_{}; // when the last one stopped polling
    bool closeDeferred_ = false;   // detach() ran while it did: it closes the fd
    int wakeFd_ = -1;              // eventfd that interrupts that poll
    Addr4 local_, remote_;

    FrameReader reader_;
    std::vector<uint8_t> out_; // bytes the socket did not take yet
    size_t outHead_ = 0;

    struct Channel {
        explicit Channel();
        ByteRing rx;
        uint32_t unreported = 0; // consumed but not yet credited back
        uint32_t credit = 0;     // bytes we may still send
        std::condition_variable readable, writable;
    };
    std::array<Channel, P2P_CHANNELS> ch_;
};

} // namespace p2p
