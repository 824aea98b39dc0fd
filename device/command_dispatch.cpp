/*
 * Routes each reply from a device's command channel by the code in its 24-byte header. Most
 * replies update fields of the device record. Record search and play replies, and playback blocks,
 * go to the current playback page when one exists. A refused talk start shows a busy message. In
 * DoCmdData every payload field is read only after a length check, so a short reply leaves the
 * record unchanged. Both entry points do nothing once store.running is cleared.
 */
#include "device/command_dispatch.h"

#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/command_codes.h"
#include "device/command_message.h"
#include "device/little_endian.h"
#include "device/page_hooks.h"
#include "device/user_prompts.h"

namespace pelorin {
namespace {

// Reads the int32 at `offset` when the payload holds it.
bool readInt32(const uint8_t* payload, uint32_t length, std::size_t offset, int32_t& value) {
    // A field needs offset + 4 bytes. A field at 40 needs a 44-byte payload, and a 43-byte reply
    // is traced and refused.
    if (length < offset + 4) {
        Trace("DoCmdData reply too short: %u bytes, field at %zu\n", length, offset);
        return false;
    }
    value = GetLE<int32_t>(payload + offset);
    return true;
}

} // namespace

void DoCmdData(ClientInfo& store, int index, const uint8_t* message, uint32_t payloadLength) {
    if (!store.running) return;
    const DevicePtr dev = store.device(index);
    if (!dev) return;
    // The code comes from the header, but the payload length is the caller's value, already
    // checked against the buffer.
    const uint32_t code = DecodeCmdHead(message).code;
    const uint8_t* payload = message + kCmdHeadSize;
    Trace("DoCmdData cmd=%x\n", code);
    int32_t value = 0;

    switch (code) {
    case IOCTRL_TYPE_LOGIN_RESP:
        if (payloadLength < 1) break;
        Trace("DoCmdData login ret=%d\n", payload[0]);
        dev->loginResult = payload[0];
        break;
    case IOCTRL_TYPE_LIVE_START_RESP: {
        int32_t width = 0, height = 0;
        // Width sits at offset 4 and height at offset 8. If either is missing, neither is stored
        // and liveOn stays as it was.
        if (!readInt32(payload, payloadLength, 4, width) || !readInt32(payload, payloadLength, 8, height)) break;
        // Both values are narrowed to 16 bits to fit the record's fields.
        dev->videoHeight = static_cast<int16_t>(height);
        dev->videoWidth = static_cast<int16_t>(width);
        dev->liveOn = true;
        Trace("IOCTRL_TYPE_LIVE_START_RESP  w=%d,h=%d\n", width, height);
        break;
    }
    case IOCTRL_TYPE_LIVE_STOP_RESP:
        dev->liveOn = false;
        break;
    case IOCTRL_TYPE_RECORD_SEARCH_RESP:
    case IOCTRL_TYPE_RECORD_PLAY_RESP:
        if (PlaybackPageHooks* page = CurrentPlaybackPageHooks()) {
            page->OnRecordReply(index, code, payload, payloadLength);
        }
        break;
    case IOCTRL_TYPE_TALK_START_RESP:
        // Zero means the device accepted the talk session. Any other value is shown as busy and
        // leaves talkOn unset.
        if (!readInt32(payload, payloadLength, 0, value)) break;
        if (value != 0) {
            // The prompt implementation posts this to the GUI thread; this
            // thread goes on reading the other devices.
            ShowMessageBox(LoadString(kStringDeviceBusy), "pelorin");
        } else {
            dev->talkOn = true;
        }
        break;
    case IOTYPE_USER_IPCAM_GETSTORAGE_RESP:
        if (!readInt32(payload, payloadLength, 40, value)) break;
        // Both 0 and -1 mean no card (state 0), and any other value means a card is present. The
        // reply counter rises even when the state repeats, so each answer is visible as a new one.
        dev->tfCardState = (value == 0 || value == -1) ? 0 : 1;
        ++dev->tfCardReplies;
        break;
    case IOTYPE_USER_IPCAM_SETMOTIONDETECT_RESP:
        if (readInt32(payload, payloadLength, 4, value)) {
            Trace("IOTYPE_USER_IPCAM_SETMOTIONDETECT_RESP  result %d\n", value);
        }
        break;
    case IOTYPE_USER_IPCAM_GETMOTIONDETECT_RESP:
        if (!readInt32(payload, payloadLength, 4, value)) break;
        dev->motionSensitivity = value;
        ++dev->motionReplies;
        Trace("IOTYPE_USER_IPCAM_SETMOTIONDETECT_RESP  sensitivity %d\n", value);
        break;
    case IOTYPE_USER_IPCAM_GETRECORD_RESP:
        if (!readInt32(payload, payloadLength, 4, value)) break;
        dev->recordMode = value;
        ++dev->recordModeReplies;
        break;
    case IOTYPE_USER_IPCAM_SETPASSWORD_RESP:
        // Only a zero result makes newPassword the password. A failed or short reply leaves the
        // old one in use.
        if (readInt32(payload, payloadLength, 0, value) && value == 0) {
            dev->setPassword(dev->newPassword().c_str());
            // The camera takes the new password from its next login on: the
            // list on disk must know it now, or a crash would lock the camera out.
            store.saveConfig();
        }
        break;
    default:
        break;
    }
}

void DoRecData(ClientInfo& store, int index, const uint8_t* block, uint32_t avlen) {
    if (!store.running) return;
    // The time at offset 8 and the type at offset 12 of the 16-byte block header are used only for
    // tracing blocks whose type is not zero.
    const int32_t tts = GetLE<int32_t>(block + 8);
    const int32_t avtype = GetLE<int32_t>(block + 12);
    if (avtype != 0) Trace("DoRecData avtype=%d tts=%d,avlen=%d  \n", avtype, tts, static_cast<int>(avlen));
    // The page receives header and payload together, avlen + 16 bytes.
    if (PlaybackPageHooks* page = CurrentPlaybackPageHooks()) page->OnReplayFrame(index, block, avlen + 16);
}

} // namespace pelorin
