/*
 * Checks a device's connection, login and password state before sending it a command, and frames
 * talk-back blocks behind a timestamped header before writing them. The index overloads use the
 * global store, while the record overload of SendAVData writes straight to a record the caller
 * already holds. The checks run in a fixed order, so a missing session is reported before a login
 * problem, and a login problem before a factory password.
 */
#include "device/io_ctrl.h"

#include "app/strings.h"
#include "app/tick_count.h"
#include "device/command_codes.h"
#include "device/command_message.h"
#include "device/command_sender.h"
#include "device/user_prompts.h"

#include <P2P_API.h>

#include <cstring>

namespace pelorin {

int32_t SendIOCtrl(ClientInfo& store, int index, uint32_t code, const void* payload, std::size_t length,
                   bool show) {
    const DevicePtr dev = store.device(index);
    if (!dev || dev->session < 0) {
        if (show) ShowMessageBox(LoadString(kStringNotConnected), "Warn");
        return -1;
    }
    // Any nonzero loginResult counts as not logged in, whether no reply has arrived yet or the
    // login was refused.
    if (dev->loginResult != 0 && code != IOCTRL_TYPE_LOGIN_REQ) {
        if (show) ShowMessageBox(LoadString(kStringLoginError), "Warn");
        return -1;
    }
    if (dev->password() == kFactoryPassword && code != IOCTRL_TYPE_LOGIN_REQ &&
        code != IOTYPE_USER_IPCAM_SETPASSWORD_REQ) {
        if (show) {
            ShowMessageBox(LoadString(kStringSetPasswordFirst), "Warn");
            OpenFirstPasswordDialog(index);
        }
        return -1;
    }
    return sendCmd(*dev, code, payload, length);
}

int32_t SendIOCtrl(int index, uint32_t code, const void* payload, std::size_t length, bool show) {
    return SendIOCtrl(TheClientInfo(), index, code, payload, length, show);
}

int32_t SendAVData(ClientInfo& store, int index, const void* data, std::size_t length) {
    const DevicePtr dev = store.device(index);
    return dev ? SendAVData(*dev, data, length) : -1;
}

int32_t SendAVData(DeviceRecord& dev, const void* data, std::size_t length) {
    // A zero length with null data passes, and sends the header alone.
    if (length > kMaxAvData || (length > 0 && !data)) return -1;
    uint8_t PacketBuf[kPacketBufSize] = {};
    stAV_CmdHead head;
    head.length = static_cast<uint32_t>(length);
    // The block is stamped with the tick count at the moment of sending.
    head.time = GetTickCount();
    EncodeAvHead(head, PacketBuf);
    if (length > 0) std::memcpy(PacketBuf + kAvHeadSize, data, length);
    // Header and payload go out as one write, and the library's result is returned unchanged.
    return P2P_Write(dev.session, kTalkChannel, reinterpret_cast<char*>(PacketBuf),
                     static_cast<int32_t>(kAvHeadSize + length));
}

int32_t SendAVData(int index, const void* data, std::size_t length) {
    return SendAVData(TheClientInfo(), index, data, length);
}

} // namespace pelorin
