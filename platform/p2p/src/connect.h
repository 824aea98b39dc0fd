// Client side of setting up a session: look the UID up on a server, try the
// device's direct addresses, fall back to the server's relay.
#pragma once

#include "net.h"
#include "server_string.h"

#include <memory>
#include <string>

namespace p2p {

class Session;

int32_t connectToDevice(const std::string& uid, int mode, const ServerList& servers, const AbortCheck& abort,
                        std::shared_ptr<Session>& out);

// One hello with the server: the address it saw us at (WAN) and the local
// address of the socket that reached it (LAN).
struct ProbeResult {
    bool connected = false;
    bool answered = false;
    Addr4 lan, wan;
};
ProbeResult probeServer(const ServerList& servers);

} // namespace p2p
