// Live streams of the page: start, stop, pause, resume and the receive
// thread of each live device.
#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/command_codes.h"
#include "device/command_message.h"
#include "device/io_ctrl.h"
#include "device/user_prompts.h"
#include "live/childview.h"
#include "live/frame_reader.h"
#include "live/liveav.h"
#include "live/stream_stopper.h"

#include <MMPlayer.h>
#include <P2P_API.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <pthread.h>
#include <thread>

namespace pelorin {
namespace {

constexpr uint32_t kStoppingWaitMs = 1;
// Between the stop of a stream and its restart at another quality.
constexpr int kRestartPauseMs = 100;
const char* const kAppCaption = "pelorin";

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void closePlayer(DeviceRecord& dev) {
    if (const int32_t player = dev.player.exchange(-1); player != -1) MMPlayer_Close(player);
}

// A stream's decoder and receive buffer are freed by the thread that
// allocated them, and the allocator keeps the pages in that thread's arena
// for a later allocation there. Streams restart on new threads (every
// reconnect), so without giving the pages back the process grows with each
// one.
void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace

void LiveAv::sendStartLive(int device, int quality) {
    uint8_t request[20];
    EncodeStartLiveReq(quality, request);
    SendIOCtrl(m_store, device, IOCTRL_TYPE_LIVE_START_REQ, request, sizeof request, true);
}

int32_t LiveAv::sendZeroCommand(int device, uint32_t code) {
    const uint8_t zero[4] = {};
    return SendIOCtrl(m_store, device, code, zero, sizeof zero, true);
}

void LiveAv::stopReceiveThread(DeviceRecord& dev) {
    dev.avThreadRun = false;
    if (dev.avThread.joinable()) dev.avThread.join();
}

void LiveAv::startReceiveThread(const DevicePtr& dev, int device) {
    stopReceiveThread(*dev);
    dev->avThreadRun = true;
    dev->avThread =
        std::thread([this, dev, device, env = m_frameEnv] { ThreadRecvAVData(dev, device, env); });
}

void LiveAv::deviceIcon(int device, const DeviceRecord& dev) {
    SetDevIcon(device, dev.recordOn ? 3 : 2);
}

int LiveAv::OpenAV(int device, int quality) {
    const DevicePtr dev = m_store.device(device);
    if (!dev) return -1;
    if (dev->loginResult < 0) {
        ShowMessageBox(LoadString(kStrLoginUnsuccessful), kAppCaption);
        return -1;
    }
    if (dev->loginResult > 0) {
        ShowMessageBox(LoadString(kStrLoginPasswordError), kAppCaption);
        return -1;
    }
    const int pane = dev->paneIndex;
    // A running stream (a switch of quality) is stopped first.
    const bool restart = dev->avThreadRun && !m_stopper->stopping(*dev);
    if (restart) CloseAV(device);
    if (pane == -1) {
        const int free = FindFreePane(m_selectedPane);
        if (free == -1) return -1;
        dev->paneIndex = int16_t(free);
    }
    // The new stream starts once the old one has let go of the device.
    if (m_stopper->stopping(*dev)) {
        m_stopper->chain(*dev, restart ? kRestartPauseMs : 0, [this, dev, quality] {
            if (const int now = m_store.indexOf(dev.get()); now >= 0) startLive(now, quality);
        });
        return 0;
    }
    startLive(device, quality);
    return 0;
}

void LiveAv::startLive(int device, int quality) {
    const DevicePtr dev = m_store.device(device);
    if (!dev) return;
    Trace("LiveAv::OpenAV %d  sech=%d\n", device, int(dev->session));
    if (dev->session >= 0) {
        paneCaption(dev->paneIndex, dev.get());
        Trace("av SIoctrlStartLiveReq\n");
        dev->liveStopped = false;
        dev->streamQuality = int8_t(quality);
        sendStartLive(device, quality);
        startReceiveThread(dev, device);
        deviceIcon(device, *dev);
    }
    dev->frameRate = 0;
    dev->frameCount = 0;
    dev->rateTick = 0;
}

int LiveAv::OpenAVEx(int device, int pane) {
    const DevicePtr dev = m_store.device(device);
    if (!dev) return -1;
    // The user is closing or switching the stream: what follows the stop
    // starts on the session the device has by then.
    if (m_stopper->stopping(*dev)) return 0;
    // The old thread may still be feeding the player: end it first, so the
    // player is closed only once nothing uses it.
    stopReceiveThread(*dev);
    closePlayer(*dev);
    releaseFreedMemory();
    if (pane == -1) return -1;
    dev->paneIndex = int16_t(pane);
    // A new session numbers its frames afresh: without this every frame
    // would count as lost against the old session's last number.
    dev->lastVideoSeq = 0;
    WriteLog("LiveAv::OpenAVEx %d  sech=%d\n", device, int(dev->session));
    if (dev->session >= 0) {
        WriteLog("SIoctrlStartLiveReq\n");
        dev->liveStopped = false;
        sendStartLive(device, dev->streamQuality);
        startReceiveThread(dev, device);
        deviceIcon(device, *dev);
        paneCaption(pane, dev.get());
    }
    dev->frameRate = 0;
    dev->frameCount = 0;
    dev->rateTick = 0;
    return 0;
}

void LiveAv::CloseAV(int device) {
    const DevicePtr dev = m_store.device(device);
    if (!dev) return;
    if (m_stopper->stopping(*dev)) {
        // Already stopping: only a start chained after the stop is dropped.
        m_stopper->cancelChain(*dev);
        paneCaption(dev->paneIndex, nullptr);
        SetDevIcon(device, 1);
        return;
    }
    // A stream counts as started from the start request on, before the
    // camera has answered it: the stop goes out in either state.
    const bool started = dev->liveOn || !dev->liveStopped;
    const bool wasLive = dev->liveOn;
    dev->liveStopped = true;
    // A session that has died (or is being replaced) cannot carry the stop:
    // the stream is stopped here only, without telling the user about a
    // connection they know is gone.
    const bool reachable = dev->session >= 0 && !dev->isReset;
    bool handshake = false;
    if (started && reachable) {
        WriteLog("send IOCTRL_TYPE_LIVE_STOP_REQ\n");
        handshake = sendZeroCommand(device, IOCTRL_TYPE_LIVE_STOP_REQ) >= 0;
    }
    // Without a handshake there is no reply to wait for: stopped locally now.
    if (!handshake) {
        dev->liveOn = false;
        dev->lastVideoSeq = 0;
    }
    paneCaption(dev->paneIndex, nullptr);
    SetDevIcon(device, 1);
    // The rest of the handshake, the wait for the camera's reply and the
    // join of the receive thread run on the stopper's thread; the player is
    // closed back here in finishStop.
    m_stopper->stop(dev, {handshake, wasLive, reachable});
}

void LiveAv::finishStop(const DevicePtr& dev) {
    closePlayer(*dev);
    stopRecorder(*dev);
    releaseFreedMemory();
}

bool LiveAv::StreamStopping(int device) const {
    const DevicePtr dev = m_store.device(device);
    return dev && m_stopper->stopping(*dev);
}

void LiveAv::FinishClosing(int device) {
    if (const DevicePtr dev = m_store.device(device)) m_stopper->finishNow(*dev);
}

void LiveAv::onStreamLost(const DevicePtr& dev) {
    // A new stream may have been started since the thread ended; a stop
    // closes the player itself.
    if (dev->avThreadRun || dev->removed || m_stopper->stopping(*dev)) return;
    const int device = m_store.indexOf(dev.get());
    WriteLog("live stream of device %d lost with its session\n", device);
    // The pane goes black and keeps its caption until the stream is closed
    // or comes back after the reconnect.
    closePlayer(*dev);
    stopRecorder(*dev);
    releaseFreedMemory();
    if (dev->paneIndex >= 0 && dev->paneIndex < kPaneCount)
        m_paneWindows[std::size_t(dev->paneIndex)]->update();
}

void LiveAv::CloseAVByPane(int pane) {
    const std::vector<DevicePtr> devices = m_store.devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i]->paneIndex == pane) CloseAV(int(i));
}

void LiveAv::PauseAllLive() {
    m_liveActive = false;
    const std::vector<DevicePtr> devices = m_store.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        DeviceRecord& dev = *devices[i];
        if (dev.avThreadRun && !m_stopper->stopping(dev)) {
            WriteLog("send IOCTRL_TYPE_LIVE_STOP_REQ\n");
            sendZeroCommand(int(i), IOCTRL_TYPE_LIVE_STOP_REQ);
            dev.lastVideoSeq = 0;
            sleepMs(1);
            sendZeroCommand(int(i), IOCTRL_TYPE_LIVE_STOP2_REQ);
            stopRecorder(dev);
        }
        if (dev.talkOn) sendZeroCommand(int(i), IOCTRL_TYPE_TALK_STOP_REQ);
    }
}

void LiveAv::ResumeAllLive() {
    m_liveActive = true;
    const std::vector<DevicePtr> devices = m_store.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        DeviceRecord& dev = *devices[i];
        if (dev.avThreadRun && !m_stopper->stopping(dev)) {
            dev.avReset = true;
            sendStartLive(int(i), dev.streamQuality);
        }
        if (dev.talkOn) {
            const int32_t talk[4] = {0, 82, 640, 0};
            SendIOCtrl(m_store, int(i), IOCTRL_TYPE_TALK_START_REQ, talk, sizeof talk, true);
        }
    }
}

void LiveAv::CloseAllPlayers() {
    // Every receive thread ends before its player goes: nothing feeds a
    // closed player, and no thread outlives the page. Streams being stopped
    // end first; what was chained after them is dropped.
    m_stopper->joinAll();
    for (const DevicePtr& dev : m_store.devices())
        dev->avThreadRun = false;
    for (const DevicePtr& dev : m_store.devices()) {
        stopReceiveThread(*dev);
        closePlayer(*dev);
        stopRecorder(*dev);
    }
}

void LiveAv::ThreadRecvAVData(DevicePtr dev, int device, LiveFrameEnv env) {
    pthread_setname_np(pthread_self(), "live-recv");
    const auto keepGoing = [&] { return m_store.running && dev->avThreadRun && !dev->removed; };
    FrameReader reader(
        {[&](uint32_t* readSize) { return P2P_Check_Buffer(dev->session, kLiveChannel, nullptr, readSize); },
         [&](uint8_t* buf, int32_t* size, uint32_t timeoutMs) {
             // Once a stop has begun, waits are kept short so that the join at its end is quick.
             const uint32_t wait = dev->liveStopped ? std::min(timeoutMs, kStoppingWaitMs) : timeoutMs;
             return P2P_Read(dev->session, kLiveChannel, reinterpret_cast<char*>(buf), size, wait);
         }},
        keepGoing);
    Trace(" av starteThreadRecvAVData devid=%d,isAvWork %d\n", device, int(dev->avThreadRun.load()));
    // The stream lives on the session it was started on: once that session
    // is gone (closed, replaced, marked for reset) no frame of it follows.
    const int32_t session = dev->session;
    const auto sessionLost = [&] { return dev->session != session || dev->isReset; };
    bool lost = false;
    while (keepGoing()) {
        if (session < 0 || sessionLost()) {
            lost = true;
            break;
        }
        const FrameReader::Step step = reader.next();
        if (step == FrameReader::Step::Broken) {
            lost = true;
            break;
        }
        if (step == FrameReader::Step::Frame && m_store.running) DoavData(env, device, *dev, reader.buffer());
        // The reader itself waits for data; only a dropped read pauses here.
        if (step == FrameReader::Step::Dropped) sleepMs(1);
    }
    Trace("av Data thread end  %d\n", device);
    WriteLog("av Data thread end  %d\n", device);
    dev->avThreadRun = false;
    if (lost && m_store.running && !dev->removed)
        QMetaObject::invokeMethod(
            this, [this, dev] { onStreamLost(dev); }, Qt::QueuedConnection);
}

} // namespace pelorin
