// The library's six entry points.
#include "client_table.h"
#include "log_file.h"
#include "taskmill.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace linkvane;

namespace {

// The log folder lies in the current directory, or in LINKVANE_LOG_DIR when set.
std::string logFolder(const char* name) {
    std::string base;
    // An empty LINKVANE_LOG_DIR counts as unset. If getcwd also fails, base stays empty and the
    // result is "/" followed by the name.
    if (const char* dir = std::getenv("LINKVANE_LOG_DIR"); dir && *dir) {
        base = dir;
    } else {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) base = cwd;
    }
    return base + "/" + name;
}

// Claims a slot before connecting, because ConnectServer is given the slot index. Every failure
// path closes the socket, frees the slot and returns -1.
int32_t connectSlot(const char* address, int32_t port, bool framed, CliRawCallback rawCallback,
                    CliDataCallback framedCallback, void* context, bool autoReconnect) {
    CLogFile& log = CLogFile::instance();
    // Framed and raw connections log to separate folders, and only the framed path writes log
    // lines here.
    log.SetFolder(logFolder(framed ? "LinkvaneVX" : "Linkvane"));
    if (framed) log.Write(1, "CliConnect_VX %s:%d\n", address ? address : "", port);

    auto connection = std::make_shared<TcpSocket>(framed, rawCallback, framedCallback, context);
    ClientTable& table = ClientTable::instance();
    // Mode 1 marks a framed slot and 0 a raw one. The slot is claimed before any address check, so
    // a full table fails even when the address is valid.
    const int slot = table.take(ClientSlot{connection, framed ? 1 : 0, rawCallback, framedCallback, context});
    if (slot < 0) return -1;

    // A null or unparsable address becomes INADDR_NONE and goes straight to cleanup.
    const in_addr_t server = address ? ::inet_addr(address) : INADDR_NONE;
    if (server != INADDR_NONE) {
        const int result =
            connection->ConnectServer(server, static_cast<uint16_t>(port), slot, autoReconnect);
        if (framed) log.Write(1, "Connect %s:%d  return %d\n", address, port, result);
        // Only a zero result counts as connected.
        if (result == 0) return slot;
    }
    connection->CloseNet();
    // Uses releaseIfHeld rather than release, so a slot that CliClose on another thread already
    // freed, and that another connect then took, is not touched.
    table.releaseIfHeld(slot, connection.get());
    return -1;
}

} // namespace

extern "C" {

LINKVANE_API int32_t CliConnect(const char* address, int32_t port, CliRawCallback callback, void* context,
                                int32_t autoReconnect) {
    // Any nonzero autoReconnect turns reconnecting on. A raw connect gets no framed callback.
    return connectSlot(address, port, false, callback, nullptr, context, autoReconnect != 0);
}

LINKVANE_API int32_t CliConnect_VX(const char* address, int32_t port, CliDataCallback callback,
                                   void* context) {
    // A framed connect always reconnects automatically.
    return connectSlot(address, port, true, nullptr, callback, context, true);
}

LINKVANE_API int32_t CliSendData(int32_t slot, const void* data, int32_t length) {
    // The shared reference keeps the socket alive through the send even if CliClose runs at the
    // same time. A free or out-of-range slot gives -1.
    auto connection = ClientTable::instance().connection(slot);
    return connection ? connection->SendDataEx(data, length) : -1;
}

LINKVANE_API int32_t CliSendData_VX(int32_t slot, int32_t cmd, uint32_t sn, const void* payload,
                                    int32_t length) {
    auto connection = ClientTable::instance().connection(slot);
    return connection ? connection->Senddata_VX(cmd, sn, payload, length) : -1;
}

LINKVANE_API int32_t CliSendData_VX_uuid(int32_t slot, int32_t cmd, uint32_t sn, const void* uuid,
                                         const void* payload, int32_t length) {
    auto connection = ClientTable::instance().connection(slot);
    return connection ? connection->Senddata_VX_uuid(cmd, sn, uuid, payload, length) : -1;
}

LINKVANE_API int32_t CliClose(int32_t slot) {
    // An out-of-range slot gives -1, while a slot already free gives 0 below.
    if (!ClientTable::inRange(slot)) return -1;
    auto connection = ClientTable::instance().release(slot);
    if (!connection) return 0;
    // No callback of this slot runs after this returns, and a queued reconnect becomes a no-op.
    connection->StopCallbacks();
    // The reference goes on the heap so it outlives this call. It reaches DestroySocket on the
    // task side through CallTaskmill, whose result is returned.
    auto* argument = new std::shared_ptr<TcpSocket>(std::move(connection));
    // Refused only while the process exits: the stop request ends the receive
    // thread by itself and the object is left to the exit.
    return CallTaskmill(&TcpSocket::DestroySocket, argument, 0);
}

} // extern "C"
