/*
 * Configures the shared ComboSettingPage for record mode: two entries, the record's recordMode and
 * recordModeReplies fields, and the set-record command code. An entry and its stored value are the
 * same number, so valueOf returns the entry unchanged, while RecordModeEntry maps any value other
 * than -1, 0 or 1 to -1.
 */
#include "remoteconfig/rem_recset.h"

#include "device/command_codes.h"
#include "remoteconfig/remote_payloads.h"

namespace pelorin {

rem_recset::rem_recset(ClientInfo& store, QWidget* parent)
    : ComboSettingPage(store,
                       {IDD,
                        IDC_LABEL,
                        6031,
                        IDC_MODE,
                        IDC_SET,
                        {6032, 6033},
                        &DeviceRecord::recordMode,
                        &DeviceRecord::recordModeReplies,
                        IOTYPE_USER_IPCAM_SETRECORD_REQ},
                       parent) {}

int rem_recset::entryOf(int32_t value) const {
    return RecordModeEntry(value);
}

int32_t rem_recset::valueOf(int entry) const {
    return entry;
}

std::vector<uint8_t> rem_recset::setPayload(int32_t value) const {
    const auto payload = EncodeSetRecord(value);
    return {payload.begin(), payload.end()};
}

} // namespace pelorin
