#include "device/connection.h"

#include "app/diagnostics.h"
#include "device/command_codes.h"
#include "device/command_sender.h"
#include "device/io_ctrl.h"

#include <P2P_API.h>

namespace pelorin {

const char* ServerStringForDevType(int devType) {
    if (devType != 0 && devType != 1) return nullptr;
    return P2P_DefaultServerString(devType);
}

int ConnectDev(ClientInfo& store, int index) {
    Trace("LiveAv::ConnectDev=%d\n", index);
    const DevicePtr dev = store.device(index);
    if (!dev) return 0;
    // Once the close has begun no new connect starts: it would hold the
    // close up for the connect's whole time-out.
    if (!store.running) return -1;
    // Test and set in one step: two supervisor threads may reach the same
    // device together, and only one may connect it.
    if (dev->connecting.exchange(true)) return 0;

    const bool hadSession = dev->session >= 0;
    if (!hadSession) {
        const char* server = ServerStringForDevType(dev->devType);
        const std::string uid = dev->uid();
        const int32_t session = server ? P2P_ConnectByServer(uid.c_str(), 1, 0, server) : -1;
        if (session < 0) {
            dev->connecting = false;
            Trace("ConnectDev %s error=  %d\n", uid.c_str(), session);
            return -1;
        }
        if (dev->removed) { // deleted while we were connecting
            P2P_Close(session);
            dev->connecting = false;
            return 0;
        }
        dev->session = session;
    }
    // Another supervisor opened this session a moment ago and its login is
    // either answered or still on its way (-1): a second one would count as a
    // second attempt at the camera.
    if (hadSession && dev->loginResult <= 0) {
        dev->connecting = false;
        return 0;
    }
    P2P_SessionInfo info {};
    if (P2P_Check(dev->session, &info) == 0) {
        const std::string password = dev->password();
        const stLoginReq request = MakeLoginReq(password);
        Trace("send login pss=%s\n", password.c_str());
        // The device may have moved in the list meanwhile: send by its
        // current index.
        const int current = store.indexOf(dev.get());
        if (current >= 0) SendIOCtrl(store, current, IOCTRL_TYPE_LOGIN_REQ, &request, sizeof request, false);
    }
    dev->connecting = false;
    return 0;
}

int CloseDevSession(ClientInfo& store, int index) {
    const DevicePtr dev = store.device(index);
    if (!dev) return 0;
    const int32_t session = dev->session.exchange(-1);
    if (session >= 0) P2P_Close(session);
    return 0;
}

} // namespace pelorin
