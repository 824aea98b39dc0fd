// Ends live streams without holding the GUI thread. The rest of a stop (the
// pause before the second stop request, that request, the wait for the
// camera's stop reply, the join of the receive thread and the talk-back stop)
// runs on a thread of its own per stopping device; what must run on the GUI
// thread afterwards (closing the player) comes back to it, and so does a
// start the page chained after the stop. A device is "stopping" from the
// stop until its chained start, if any, has run: the page starts nothing
// else for it meanwhile, so a device never has two receive threads.
//
// All calls on the GUI thread.
#pragma once

#include "device/client_info.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <thread>

namespace pelorin {

class StreamStopper {
  public:
    struct Plan {
        bool handshake = false; // the first stop request went out: the second and the wait follow
        bool wasLive = false;   // the camera had answered the start: wait for its stop reply
        bool reachable = false; // the session can carry the talk-back stop
    };
    // `finish` runs on the GUI thread once the device's receive thread has ended.
    StreamStopper(QObject* context, ClientInfo& store, std::function<void(const DevicePtr&)> finish);
    ~StreamStopper();

    void stop(const DevicePtr& dev, Plan plan);
    bool stopping(const DeviceRecord& dev) const;
    // Runs `start` pauseMs after the device's stop has finished (the longer
    // pause of this and an earlier chained start; the later start wins).
    void chain(const DeviceRecord& dev, int pauseMs, std::function<void()> start);
    // Drops a chained start; a device with nothing left to wait for is no
    // longer stopping.
    void cancelChain(const DeviceRecord& dev);
    // Waits here for the device's stop and finishes it now, dropping a
    // chained start (the record is about to go).
    void finishNow(const DeviceRecord& dev);
    // Waits for every stop without finishing any and drops every chained
    // start (the page closes all players itself).
    void joinAll();

  private:
    struct Stop {
        DevicePtr dev;
        std::thread worker;
        uint64_t id = 0;
        int pauseMs = 0;
        std::function<void()> start;
    };
    void run(const DevicePtr& dev, Plan plan, uint64_t id);
    void stopped(const DeviceRecord* key, uint64_t id);
    void startChained(const DeviceRecord* key, uint64_t id);

    QObject* m_context;
    ClientInfo& m_store;
    std::function<void(const DevicePtr&)> m_finish;
    std::map<const DeviceRecord*, Stop> m_stops;
    uint64_t m_nextId = 1;
};

} // namespace pelorin
