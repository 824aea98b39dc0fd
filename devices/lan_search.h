// The LAN search thread of the device management dialog: sends the search
// request to the subnet's broadcast address and keeps every new camera that
// answers. The dialog reads the found list from its timer.
//
// Threads: start(), refresh(), stop() and the readers run on the dialog's
// thread; the search thread writes the found list under a lock. stop() wakes
// the thread at once and joins it, so it never outlives its owner.
#pragma once

#include "devices/lan_search_protocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {

class LanSearch {
  public:
    // The device IDs already in the store, asked for each answer.
    using KnownUids = std::function<std::vector<std::string>()>;

    LanSearch() = default;
    ~LanSearch();
    LanSearch(const LanSearch&) = delete;
    LanSearch& operator=(const LanSearch&) = delete;

    // Starts the thread, which sends the first request to `address`:`port`.
    // An address without a "." gives no search: the thread says so in the
    // trace and ends.
    void start(std::string address, uint16_t port, KnownUids knownUids);
    // Sends the request again (at once; the thread wakes for it).
    void refresh();
    // Ends and joins the thread; safe to call more than once.
    void stop();

    // True once after the found list grew.
    bool takeNewData();
    std::vector<LanAnswer> found() const;
    bool running() const { return m_running; }
    // Requests sent so far (tests).
    int requestsSent() const { return m_requestsSent; }

  private:
    void run(std::string address, uint16_t port);
    // False on a receive error, which ends the search.
    bool receiveOne(int socket);
    bool sendRequest(int socket, const void* destination);
    void wake();

    KnownUids m_knownUids;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_resend{false};
    std::atomic<bool> m_newData{false};
    std::atomic<int> m_requestsSent{0};
    int m_wakeFd = -1;
    bool m_fullTraced = false;

    mutable std::mutex m_foundLock;
    std::vector<LanAnswer> m_found;
};

} // namespace pelorin
