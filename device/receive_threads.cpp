#include "device/receive_threads.h"

#include "app/diagnostics.h"
#include "device/command_dispatch.h"
#include "device/command_message.h"
#include "device/little_endian.h"

#include <P2P_API.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <pthread.h>

namespace pelorin {
namespace {

constexpr std::size_t kReplayHeadSize = 16;

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct ReadResult {
    int32_t result;
    int32_t got;
    bool complete(std::size_t want) const {
        return (result == 0 || result == P2P_ERR_TIMEOUT) && got == static_cast<int32_t>(want);
    }
    bool failed() const { return result != 0 && result != P2P_ERR_TIMEOUT; }
};

ReadResult readBytes(int32_t session, int channel, uint8_t* into, std::size_t want, uint32_t timeoutMs) {
    int32_t size = static_cast<int32_t>(want);
    const int32_t result = P2P_Read(session, static_cast<uint8_t>(channel), reinterpret_cast<char*>(into), &size,
                                    timeoutMs);
    return {result, size};
}

// A length from the device that cannot fit the receive buffer: the message
// boundaries on this channel are lost, so the session is reset and the
// supervisor opens a fresh one, rather than reading past the buffer or
// guessing where the next message starts.
void rejectOversized(DeviceRecord& dev, int index, int channel, uint32_t length) {
    Trace("device %d channel %d: length %u beyond the receive buffer, session reset\n", index, channel, length);
    dev.isReset = true;
}

// A header or payload that stopped part-way: what was read is gone, so the
// next read would start inside a message. The session is reset instead.
void resetAfterShortRead(DeviceRecord& dev, int index, int channel, int32_t want, int32_t got) {
    Trace("device %d channel %d: read %d of %d bytes, session reset\n", index, channel, got, want);
    dev.isReset = true;
}

} // namespace

bool ReceiveCommand(ClientInfo& store, const SessionTiming& timing, int index, uint8_t* buffer) {
    const DevicePtr dev = store.device(index);
    if (!dev) return false;
    const int32_t session = dev->session;
    // A session marked for reset is not read again: its message boundaries
    // are lost. The supervisor replaces it.
    if (session < 0 || dev->isReset) return false;

    uint32_t waiting = 0;
    const int32_t check = P2P_Check_Buffer(session, kCommandChannel, nullptr, &waiting);
    if (check < 0) {
        Trace("IO P2P_Check_Buffer error  %d\n", check);
        dev->isReset = true;
        sleepMs(timing.passEndSleepMs);
        return false;
    }
    if (check == 0 && waiting == 0) return false;

    const ReadResult head = readBytes(session, kCommandChannel, buffer, kCmdHeadSize, timing.headerReadTimeoutMs);
    if (head.failed()) {
        Trace("IOCtrManager read error. at line %d\n", 1);
        if (head.got > 0) resetAfterShortRead(*dev, index, kCommandChannel, int32_t(kCmdHeadSize), head.got);
        return false;
    }
    if (head.got != static_cast<int32_t>(kCmdHeadSize)) {
        Trace("Read CMD Error. Abnormal Data. Need Data Size:%d, Real Read Data Size:%d.(return -1)\n",
              static_cast<int>(kCmdHeadSize), head.got);
        if (head.got > 0) resetAfterShortRead(*dev, index, kCommandChannel, int32_t(kCmdHeadSize), head.got);
        return false;
    }
    const uint32_t length = DecodeCmdHead(buffer).length;
    if (length > kRecvBufferSize - kCmdHeadSize) {
        rejectOversized(*dev, index, kCommandChannel, length);
        return false;
    }
    if (length > 0) {
        const ReadResult body =
            readBytes(session, kCommandChannel, buffer + kCmdHeadSize, length, timing.payloadReadTimeoutMs);
        if (body.failed()) {
            Trace("002 ThreadRecvIOCtrl: failed %d !!\n", body.result);
            resetAfterShortRead(*dev, index, kCommandChannel, int32_t(length), body.got);
            return false;
        }
        if (!body.complete(length)) {
            Trace("Read Data Error. Abnormal Data. Want Data Size:%d, Real Read Data Size:%d.(goto the next)\n",
                  static_cast<int>(length), body.got);
            resetAfterShortRead(*dev, index, kCommandChannel, int32_t(length), body.got);
            return false;
        }
    }
    DoCmdData(store, store.indexOf(dev.get()), buffer, length);
    return true;
}

bool ReceiveReplayBlock(ClientInfo& store, const SessionTiming& timing, int index, uint8_t* buffer) {
    const DevicePtr dev = store.device(index);
    if (!dev) return false;
    const int32_t session = dev->session;
    if (session < 0 || dev->isReset) return false;

    uint32_t waiting = 0;
    P2P_Check_Buffer(session, kPlaybackChannel, nullptr, &waiting);
    if (waiting == 0) return false;
    const ReadResult head = readBytes(session, kPlaybackChannel, buffer, kReplayHeadSize, timing.headerReadTimeoutMs);
    if (head.failed()) {
        std::printf("IOCtrManager read error. at line %d\n", 2);
        if (head.got > 0)
            resetAfterShortRead(*dev, index, kPlaybackChannel, int32_t(kReplayHeadSize), head.got);
        sleepMs(timing.passEndSleepMs);
        return false;
    }
    if (head.got != static_cast<int32_t>(kReplayHeadSize)) {
        if (head.got > 0)
            resetAfterShortRead(*dev, index, kPlaybackChannel, int32_t(kReplayHeadSize), head.got);
        sleepMs(timing.passEndSleepMs);
        return false;
    }
    const uint32_t avlen = GetLE<uint32_t>(buffer + 4);
    if (avlen > kRecvBufferSize - kReplayHeadSize) {
        rejectOversized(*dev, index, kPlaybackChannel, avlen);
        sleepMs(timing.passEndSleepMs);
        return false;
    }
    if (avlen > 0) {
        const ReadResult body =
            readBytes(session, kPlaybackChannel, buffer + kReplayHeadSize, avlen, timing.payloadReadTimeoutMs);
        if (body.failed() || !body.complete(avlen)) {
            if (body.failed()) {
                std::printf("002 ThreadRecvIOCtrl: failed %d !!\n", body.result);
            } else {
                std::printf("Read Data Error. Abnormal Data. Want Data Size:%d, Real Read Data Size:%d.(goto the next)\n",
                            static_cast<int>(avlen), body.got);
            }
            resetAfterShortRead(*dev, index, kPlaybackChannel, int32_t(avlen), body.got);
            sleepMs(timing.passEndSleepMs);
            return false;
        }
    }
    DoRecData(store, store.indexOf(dev.get()), buffer, avlen);
    return true;
}

namespace {

using DeviceVisit = bool (*)(ClientInfo&, const SessionTiming&, int, uint8_t*);

// Visits every device in turn, one pass after the other. After a pass that
// received something a short sleep; after one in which no device had
// anything, a wait until data arrives on `channel` of any session, the close
// begins, or idleWaitMs passes. The arrival count is taken before the pass,
// so what arrives during it ends the wait at once.
void ServeChannel(ClientInfo& store, const SessionTiming& timing, uint8_t channel, DeviceVisit visit) {
    const auto buffer = std::make_unique<uint8_t[]>(kRecvBufferSize);
    while (store.running) {
        const uint32_t seen = P2P_Wait_Readable(channel, 0, 0);
        bool received = false;
        for (int i = 0; i < store.devCount() && store.running; ++i)
            received = visit(store, timing, i, buffer.get()) || received;
        if (received)
            sleepMs(timing.passEndSleepMs);
        else if (store.running)
            P2P_Wait_Readable(channel, seen, timing.idleWaitMs);
    }
}

} // namespace

void ThreadRecvIOCtrl(ClientInfo& store, const SessionTiming& timing) {
    pthread_setname_np(pthread_self(), "cmd-recv");
    ServeChannel(store, timing, kCommandChannel, ReceiveCommand);
}

void ThreadRecvRecData(ClientInfo& store, const SessionTiming& timing) {
    pthread_setname_np(pthread_self(), "replay-recv");
    ServeChannel(store, timing, kPlaybackChannel, ReceiveReplayBlock);
}

} // namespace pelorin
