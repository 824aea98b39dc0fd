/*
 * Configures the shared ComboSettingPage for motion detection: four entries, the record's
 * motionSensitivity and motionReplies fields, and the set-motion command code. The overrides
 * convert between the stored sensitivity and the entry through MotionEntry and MotionValueOfEntry.
 * They also copy EncodeSetMotion's fixed 8-byte array into a vector.
 */
#include "remoteconfig/rem_motionset.h"

#include "device/command_codes.h"
#include "remoteconfig/remote_payloads.h"

namespace pelorin {

rem_motionset::rem_motionset(ClientInfo& store, QWidget* parent)
    : ComboSettingPage(store,
                       {IDD,
                        IDC_LABEL,
                        6051,
                        IDC_SENSITIVITY,
                        IDC_SET,
                        {6032, 6036, 6037, 6038},
                        &DeviceRecord::motionSensitivity,
                        &DeviceRecord::motionReplies,
                        IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ},
                       parent) {}

int rem_motionset::entryOf(int32_t value) const {
    return MotionEntry(value);
}

int32_t rem_motionset::valueOf(int entry) const {
    return MotionValueOfEntry(entry);
}

std::vector<uint8_t> rem_motionset::setPayload(int32_t value) const {
    const auto payload = EncodeSetMotion(value);
    return {payload.begin(), payload.end()};
}

} // namespace pelorin
