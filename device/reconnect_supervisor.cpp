#include "device/reconnect_supervisor.h"

#include "app/diagnostics.h"
#include "device/command_codes.h"
#include "device/connection.h"
#include "device/io_ctrl.h"
#include "device/page_hooks.h"

#include <P2P_API.h>

#include <chrono>
#include <pthread.h>

namespace pelorin {
namespace {

// Returns early once the close has begun, so a supervisor between two steps
// never holds the close up.
void sleepWhileRunning(const ClientInfo& store, uint32_t ms) {
    store.running.sleepFor(std::chrono::milliseconds(ms));
}

// Closes the failed session and connects again. Only one thread reconnects a
// device at a time; the other skips it.
void reconnect(ClientInfo& store, const SessionTiming& timing, const DevicePtr& dev, int j) {
    if (dev->reconnecting.exchange(true)) return;
    Trace("get %d isReset ConnectDev\n", j);
    if (const int32_t session = dev->session.exchange(-1); session >= 0) P2P_Close(session);
    // The camera's consent to talk-back belonged to the session just closed.
    dev->talkOn = false;
    sleepWhileRunning(store, timing.resetSleepMs);
    // The list may have changed during the sleep: connect the device where
    // it is now, or not at all once it has been deleted.
    if (const int now = store.indexOf(dev.get()); now >= 0) ConnectDev(store, now);
    if (dev->session >= 0) {
        Trace("get %d isReset connect sucess\n", j);
        dev->isReset = false;
        // A stream still open in its pane (live, or started and not yet
        // answered) comes back; one the user closed stays closed.
        if (dev->liveOn || !dev->liveStopped) {
            if (LivePageHooks* live = CurrentLivePageHooks()) {
                live->OpenAVEx(store.indexOf(dev.get()), dev->paneIndex);
            } else {
                Trace("no live page to re-open device %d\n", j);
            }
        }
        dev->reconnecting = false;
    } else {
        Trace("get %d isReset connect faile\n", j);
        dev->retryCount = 0;
        dev->reconnecting = false;
        sleepWhileRunning(store, timing.failedResetSleepMs);
    }
}

// Sends one settings query if its value is wanted (-1) and the device is
// logged in; a device that is not logged in loses the mark without a query.
void queryIfWanted(ClientInfo& store, const SessionTiming& timing, const DevicePtr& dev, int j,
                   std::atomic<int32_t>& field, uint32_t code, std::size_t length) {
    int32_t wanted = -1;
    if (!field.compare_exchange_strong(wanted, 0)) return;
    if (dev->loginResult != 0) return;
    const uint8_t zeros[8] = {};
    SendIOCtrl(store, j, code, zeros, length, false);
    sleepWhileRunning(store, timing.querySleepMs);
}

} // namespace

bool SuperviseDevice(ClientInfo& store, const SessionTiming& timing, int j) {
    const DevicePtr dev = store.device(j);
    if (!dev) return store.running;

    if (dev->isReset) reconnect(store, timing, dev, j);

    if (dev->session < 0 && !dev->reconnecting) {
        if (dev->retryCount > timing.retryThreshold) {
            Trace("m_livedlg.ConnectDev %d\n", j);
            if (ConnectDev(store, j) < 0) dev->retryCount = 0;
        }
        if (dev->retryCount < INT16_MAX) dev->retryCount = static_cast<int16_t>(dev->retryCount + 1);
    }
    if (!store.running) return false;

    queryIfWanted(store, timing, dev, j, dev->tfCardState, IOTYPE_USER_IPCAM_GETSTORAGE_REQ, 4);
    queryIfWanted(store, timing, dev, j, dev->motionSensitivity, IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, 8);
    queryIfWanted(store, timing, dev, j, dev->recordMode, IOTYPE_USER_IPCAM_GETRECORD_REQ, 8);
    return true;
}

void ReconnectSupervisor(ClientInfo& store, const SessionTiming& timing) {
    pthread_setname_np(pthread_self(), "supervisor");
    for (int i = 0; i < store.devCount() && store.running; ++i) ConnectDev(store, i);
    sleepWhileRunning(store, timing.firstPassSleepMs);
    while (store.running) {
        for (int j = 0; j < store.devCount(); ++j) {
            if (!SuperviseDevice(store, timing, j)) break;
            const int32_t jump = store.jumpIndex.exchange(-1);
            if (jump != -1) j = jump;
        }
        sleepWhileRunning(store, timing.passSleepMs);
    }
}

} // namespace pelorin
