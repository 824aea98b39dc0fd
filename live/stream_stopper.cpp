/*
 * Carries out StreamStopper's stops. stop starts a worker running run, which does the network
 * handshake and the local teardown and then posts stopped to the context's thread. stopped joins
 * the worker, calls the finish callback, and either drops the entry or schedules startChained
 * after the pause. Entries are keyed by record address and carry an id, so a posted call whose
 * entry was erased or replaced finds no match and does nothing.
 */
#include "live/stream_stopper.h"

#include "app/diagnostics.h"
#include "device/command_codes.h"
#include "device/command_sender.h"

#include <QTimer>

#include <chrono>
#include <pthread.h>

namespace pelorin {
namespace {

constexpr int kStopPauseMs = 100;
constexpr int kStopPollMs = 10;
// At most 101 polls of 10 ms give about one second of waiting for the stop reply, after the 100 ms
// pause.
constexpr int kStopPolls = 101;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sendZero(DeviceRecord& dev, uint32_t code) {
    const uint8_t zero[4] = {};
    sendCmd(dev, code, zero, sizeof zero);
}

} // namespace

StreamStopper::StreamStopper(QObject* context, ClientInfo& store,
                             std::function<void(const DevicePtr&)> finish)
    : m_context(context), m_store(store), m_finish(std::move(finish)) {}

StreamStopper::~StreamStopper() {
    joinAll();
}

void StreamStopper::stop(const DevicePtr& dev, Plan plan) {
    // One stop at a time per device: the page stops only what is not stopping.
    if (stopping(*dev)) return;
    Stop& entry = m_stops[dev.get()];
    entry.dev = dev;
    entry.id = m_nextId++;
    // The worker copies dev and plan by value. It also uses this, which stays alive because the
    // destructor joins every worker.
    entry.worker = std::thread([this, dev, plan, id = entry.id] { run(dev, plan, id); });
}

bool StreamStopper::stopping(const DeviceRecord& dev) const {
    return m_stops.count(&dev) != 0;
}

void StreamStopper::chain(const DeviceRecord& dev, int pauseMs, std::function<void()> start) {
    const auto it = m_stops.find(&dev);
    if (it == m_stops.end()) return;
    // Chaining 200 ms and then 50 ms waits 200 ms and runs the second start.
    it->second.pauseMs = std::max(it->second.pauseMs, pauseMs);
    it->second.start = std::move(start);
}

void StreamStopper::cancelChain(const DeviceRecord& dev) {
    const auto it = m_stops.find(&dev);
    if (it == m_stops.end()) return;
    it->second.start = nullptr;
    it->second.pauseMs = 0;
    // Only the pause was left: the stop itself has finished.
    if (!it->second.worker.joinable()) m_stops.erase(it);
}

void StreamStopper::finishNow(const DeviceRecord& dev) {
    const auto it = m_stops.find(&dev);
    if (it == m_stops.end()) return;
    // The entry is taken out before the join, so the posted stopped call finds nothing. A worker
    // that is not joinable means stopped has already run finish.
    Stop entry = std::move(it->second);
    m_stops.erase(it);
    if (!entry.worker.joinable()) return;
    entry.worker.join();
    m_finish(entry.dev);
}

void StreamStopper::joinAll() {
    for (auto& [key, entry] : m_stops)
        if (entry.worker.joinable()) entry.worker.join();
    m_stops.clear();
}

void StreamStopper::run(const DevicePtr& dev, Plan plan, uint64_t id) {
    pthread_setname_np(pthread_self(), "live-stop");
    if (plan.handshake) {
        sleepMs(kStopPauseMs);
        sendZero(*dev, IOCTRL_TYPE_LIVE_STOP2_REQ);
        // The wait ends early once liveOn is cleared or the store stops running, and it is skipped
        // entirely without wasLive.
        for (int i = 0; i < kStopPolls && plan.wasLive && dev->liveOn && m_store.running; ++i)
            sleepMs(kStopPollMs);
    }
    // Stopped locally whatever the camera answered: the supervisor re-opens
    // only streams that are still open.
    dev->liveOn = false;
    dev->lastVideoSeq = 0;
    // The run flag is cleared before the join so the receive thread can leave its loop; the join
    // blocks this worker, not the GUI thread.
    dev->avThreadRun = false;
    if (dev->avThread.joinable()) dev->avThread.join();
    if (dev->talkOn) {
        // The talk stop is sent only over a reachable session, but the flag is cleared either way.
        if (plan.reachable) sendZero(*dev, IOCTRL_TYPE_TALK_STOP_REQ);
        dev->talkOn = false;
    }
    const DeviceRecord* key = dev.get();
    // The call is queued, so stopped runs on the context's thread. It gets key and id rather than
    // an iterator because the map may change before it runs.
    QMetaObject::invokeMethod(
        m_context, [this, key, id] { stopped(key, id); }, Qt::QueuedConnection);
}

void StreamStopper::stopped(const DeviceRecord* key, uint64_t id) {
    const auto it = m_stops.find(key);
    if (it == m_stops.end() || it->second.id != id) return;
    Stop& entry = it->second;
    entry.worker.join();
    m_finish(entry.dev);
    if (!entry.start) {
        m_stops.erase(it);
        return;
    }
    QTimer::singleShot(entry.pauseMs, m_context, [this, key, id] { startChained(key, id); });
}

void StreamStopper::startChained(const DeviceRecord* key, uint64_t id) {
    const auto it = m_stops.find(key);
    if (it == m_stops.end() || it->second.id != id) return;
    // The start is moved out and the entry erased before the call, so a start that calls stop for
    // the same device is not refused as still stopping.
    const std::function<void()> start = std::move(it->second.start);
    m_stops.erase(it);
    if (start) start();
}

} // namespace pelorin
