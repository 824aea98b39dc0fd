/*
 * Sends command messages on a record's session. sendCmd builds header and payload with
 * BuildCommand and passes them to P2P_Write in one call on the command channel. sendLogin wraps
 * the record's password in a 72-byte login request.
 */
#include "device/command_sender.h"

#include "app/diagnostics.h"
#include "device/command_codes.h"
#include "device/command_message.h"

#include <P2P_API.h>

#include <cstring>

namespace pelorin {

int32_t sendCmd(DeviceRecord& record, uint32_t code, const void* payload, std::size_t length) {
    uint8_t PacketBuf[kPacketBufSize];
    const std::size_t total = BuildCommand(PacketBuf, code, payload, length);
    // A payload over 1000 bytes gives an empty build, which is returned as -1 without writing.
    if (total == 0) return -1;
    const int32_t result = P2P_Write(record.session, kCommandChannel, reinterpret_cast<char*>(PacketBuf),
                                     static_cast<int32_t>(total));
    Trace("P2P_Writecmd=0x %x  send ret=%d  tol len=%d\n", code, result, static_cast<int>(total));
    return result;
}

stLoginReq MakeLoginReq(const std::string& password) {
    stLoginReq request;
    // At most 71 bytes are copied into the zero-filled field, so its last byte is always a
    // terminator and a longer password is cut.
    std::memcpy(request.password, password.data(), std::min(password.size(), sizeof request.password - 1));
    return request;
}

int32_t sendLogin(DeviceRecord& record) {
    if (record.session < 0) {
        Trace("ConnectDev %s error=  %d\n", record.uid().c_str(), record.session.load());
        return 0;
    }
    const std::string password = record.password();
    const stLoginReq request = MakeLoginReq(password);
    Trace("send login pss=%s\n", password.c_str());
    // The write's result is dropped, and sendLogin returns 0 whether or not the write succeeded.
    sendCmd(record, IOCTRL_TYPE_LOGIN_REQ, &request, sizeof request);
    return 0;
}

} // namespace pelorin
