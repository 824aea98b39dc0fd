/*
 * Handles one received live frame on the device's receive thread. The steps run in this order:
 * drop the frame while the stream is stopped, pass it to recording, open a player at a key frame
 * once the pane has a window, count non-audio frames for the rate, and after a reset wait for a
 * key frame. Finally it feeds audio or video to the player, checking video sequence numbers for
 * gaps. State lives in the DeviceRecord.
 */
#include "live/live_frame_handler.h"

#include "app/diagnostics.h"

#include <MMPlayer.h>

namespace pelorin {
namespace {

constexpr int kLiveFrameRate = 25;

void measureRate(const LiveFrameEnv& env, DeviceRecord& dev) {
    // Every tenth non-audio frame sets frameRate to 10000 divided by the ticks since the last
    // measurement: 10 frames over 400 ticks give 25.
    const uint32_t now = env.tick();
    // A rateTick of 0 counts as unset, so the first frame starts the interval.
    if (dev.rateTick == 0) dev.rateTick = now;
    const int32_t count = ++dev.frameCount;
    if (count % 10 != 0) return;
    const uint32_t elapsed = now - dev.rateTick;
    dev.rateTick = now;
    // Ten frames within one tick give no measurable rate: keep the last one.
    if (elapsed > 0) dev.frameRate = int32_t(10000.0f / float(elapsed));
}

// Gap detection: a gap is reported against the last sequence number before
// it until the stream is reset.
void checkSequence(DeviceRecord& dev, uint32_t cur) {
    const uint32_t last = uint32_t(dev.lastVideoSeq.load());
    // Zero means no sequence yet. The subtraction is unsigned, so a number lower than the last
    // wraps to a large difference and counts as a gap. An equal number gives 0 and is accepted.
    if (last == 0) {
        dev.lastVideoSeq = int32_t(cur);
    } else if (cur - last > 1) {
        Trace("lost video frame lastsn=%d,cursn=%d\n", int(last), int(cur));
    } else {
        dev.lastVideoSeq = int32_t(cur);
    }
}

} // namespace

void DoavData(const LiveFrameEnv& env, int device, DeviceRecord& dev, const uint8_t* frame) {
    const stFrameHead head = DecodeFrameHead(frame);
    const uint8_t* payload = frame + kFrameHeadSize;
    Trace("DoavData avtype=%d,avlen=%d tts=%d  stFrameHead->VideoFrameCount=%d\n", int(head.avtype),
          int(head.avlen), int(head.tts), int(head.VideoFrameCount));
    // A stopped stream is dropped before recording sees the frame.
    if (dev.liveStopped) return;
    if (env.record) env.record(device, dev, head, payload);

    // The player opens only on a key frame so decoding starts on one. Without a pane or window,
    // the open is retried at the next key frame.
    if (dev.player == -1 && head.avtype == kAvTypeKeyFrame) {
        const int pane = dev.paneIndex;
        QWidget* window = pane >= 0 && env.paneWindow ? env.paneWindow(pane) : nullptr;
        if (window)
            dev.player = MMPlayer_Open(window, kLiveFrameRate, dev.videoWidth, dev.videoHeight, 1, 8000, 16);
    }
    if (head.avtype != kAvTypeAudio) measureRate(env, dev);

    const int32_t player = dev.player;
    if (player == -1) return;
    if (dev.avReset) {
        if (head.avtype != kAvTypeKeyFrame) return;
        Trace("isAVReset\n");
        dev.avReset = false;
        // After a reset, the first key frame's count becomes the baseline, so the jump across the
        // pause is not reported as lost frames.
        dev.lastVideoSeq = int32_t(head.VideoFrameCount);
    }
    if (head.avtype == kAvTypeAudio) {
        MMPlayer_InputAudio(player, payload, int(head.avlen));
        return;
    }
    checkSequence(dev, head.VideoFrameCount);
    // The last argument is 1 for a key frame and 0 otherwise.
    MMPlayer_InputVideo(player, payload, int(head.avlen), 0, 0, head.avtype == kAvTypeKeyFrame ? 1 : 0);
}

} // namespace pelorin
