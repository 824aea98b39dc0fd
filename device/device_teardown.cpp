// Ending a record's session, recording and streams: used when a device is
// deleted from the list.
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/command_sender.h"

#include <MMPlayer.h>
#include <P2P_API.h>

#include <chrono>
#include <thread>

namespace pelorin {

// A connect still in progress is broken first. The exchange takes the handle and leaves -1 in one
// step, so when two threads close one record only one calls P2P_Close. The return value is always
// 0.
int closeSession(DeviceRecord& record) {
    if (record.connecting) P2P_Connect_Break();
    const int32_t session = record.session.exchange(-1);
    if (session >= 0) P2P_Close(session);
    return 0;
}

// The recorder is moved out under the lock but closed after the lock is released, so writers
// waiting on recorderLock are not held while the file is finished.
void stopRecorder(DeviceRecord& record) {
    std::unique_ptr<SegmentRecorder> recorder;
    {
        std::lock_guard lock(record.recorderLock);
        recorder = std::move(record.recorder);
        record.recStartSec = 0;
    }
    if (recorder) recorder->Close();
}

void stopDevStreams(DeviceRecord& record) {
    const uint32_t zero = 0;
    if (record.liveOn) {
        record.liveStopped = true;
        sendCmd(record, IOCTRL_TYPE_LIVE_STOP_REQ, &zero, sizeof zero);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The exchange leaves -1 behind, so the player is closed once even if another thread races
    // here.
    if (const int32_t player = record.player.exchange(-1); player != -1) MMPlayer_Close(player);
    stopRecorder(record);
    record.recordOn = false;
    record.recording = false;
    record.lastVideoSeq = 0;
    if (record.talkOn) {
        sendCmd(record, IOCTRL_TYPE_TALK_STOP_REQ, &zero, sizeof zero);
        record.talkOn = false;
    }
}

} // namespace pelorin
