// The exported C functions: argument checks and the library's global state.
#include "P2P_API.h"

#include "arrivals.h"
#include "connect.h"
#include "device.h"
#include "io_loop.h"
#include "server_string.h"
#include "session.h"
#include "session_table.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

// These checks hold the two result structs to the sizes and offsets the header gives them, so a
// caller built against the header and this library agree on every field; retyping or adding a
// field stops the build here.
static_assert(sizeof(P2P_NetInfo) == 36);
static_assert(offsetof(P2P_NetInfo, lanAddr) == 4 && offsetof(P2P_NetInfo, wanAddr) == 20);
static_assert(sizeof(P2P_SessionInfo) == 80);
static_assert(offsetof(P2P_SessionInfo, uid) == 48);

using namespace p2p;

namespace {

// Holds all of the library's state for the process. Both break counters are generations: a call
// that can be broken off reads one at entry and stops once it has moved. They are atomic so they
// can be bumped without taking mu.
struct Library {
    std::mutex mu; // guards everything below except the atomics
    bool initialized = false;
    ServerList servers;
    std::unique_ptr<IoLoop> loop;
    SessionTable sessions;
    std::map<std::string, std::shared_ptr<Device>> devices;
    std::atomic<uint64_t> connectBreak{0};
    std::atomic<uint64_t> listenBreak{0};
};

Library& lib() {
    static Library* l = new Library; // never destroyed: threads may outlive exit handlers
    return *l;
}

// A non-empty string is parsed afresh, and nullopt becomes P2P_ERR_BAD_SERVER_STRING at the
// caller. NULL or "" gives a copy of the P2P_Initialize list, taken under the lock; before
// initialization that copy is the default-constructed list, so callers check `initialized`
// themselves.
std::optional<ServerList> serversFor(const char* serverString) {
    if (serverString && *serverString) return parseServerString(serverString);
    std::lock_guard lk(lib().mu);
    return lib().servers;
}

// True only when the variable is set to exactly "0"; unset or any other value counts as on.
bool envOff(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "0") == 0;
}

} // namespace

extern "C" {

uint32_t P2P_GetAPIVersion(void) {
    return 0x01000000u;
}

// The string is parsed before the lock is taken, so a malformed string fails with
// P2P_ERR_BAD_SERVER_STRING even when the library is already running. A second successful parse
// never replaces the running servers or loop.
int32_t P2P_Initialize(const char* serverString) {
    auto servers = parseServerString(serverString);
    if (!servers) return P2P_ERR_BAD_SERVER_STRING;
    Library& l = lib();
    std::lock_guard lk(l.mu);
    if (l.initialized) return P2P_ERR_ALREADY_INITIALIZED;
    l.servers = *servers;
    l.loop = std::make_unique<IoLoop>();
    l.initialized = true;
    return P2P_OK;
}

// Loop and devices are moved out under the lock. Stopping devices, closing sessions and destroying
// the loop then run outside it, so other calls are not held up meanwhile. Devices go first, then
// sessions, then the loop.
int32_t P2P_DeInitialize(void) {
    Library& l = lib();
    std::unique_ptr<IoLoop> loop;
    std::map<std::string, std::shared_ptr<Device>> devices;
    {
        std::lock_guard lk(l.mu);
        if (!l.initialized) return P2P_ERR_NOT_INITIALIZED;
        l.initialized = false;
        loop = std::move(l.loop);
        devices.swap(l.devices);
    }
    // Bumping both generations makes every connect and listen in flight return broken. A connect
    // that finishes anyway meets the `initialized` check after its connect and returns
    // P2P_ERR_CONNECT_BROKEN.
    ++l.connectBreak;
    ++l.listenBreak;
    for (auto& [uid, dev] : devices)
        dev->stop(); // a listener may still hold one
    devices.clear();
    for (auto& s : l.sessions.takeAll())
        s->close();
    loop.reset(); // flushes nothing more; ends every session
    return P2P_OK;
}

// Zeroing first leaves every field defined on each return path. lanAddr is filled only when a
// connection was made and wanAddr only when the server answered; snprintf keeps each within its 16
// bytes. natType stays 0, which the header names unknown.
int32_t P2P_NetworkDetect(P2P_NetInfo* info, uint16_t) {
    if (!info) return P2P_ERR_INVALID_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    ServerList servers;
    {
        std::lock_guard lk(lib().mu);
        if (!lib().initialized) return P2P_ERR_NOT_INITIALIZED;
        servers = lib().servers;
    }
    info->serverResolved = servers.servers.empty() ? 0 : 1;
    const ProbeResult r = probeServer(servers);
    info->internetReachable = r.connected ? 1 : 0;
    info->serverHelloAck = r.answered ? 1 : 0;
    info->natType = 0;
    if (r.connected) std::snprintf(info->lanAddr, sizeof info->lanAddr, "%s", addrText(r.lan.ip).c_str());
    if (r.answered) std::snprintf(info->wanAddr, sizeof info->wanAddr, "%s", addrText(r.wan.ip).c_str());
    return r.answered ? P2P_OK : P2P_ERR_SERVER_UNREACHABLE;
}

// The generation is read before any check, so a P2P_Connect_Break from any later moment aborts
// this connect. One issued before entry does not.
int32_t P2P_ConnectByServer(const char* uid, uint8_t mode, uint16_t, const char* serverString) {
    Library& l = lib();
    const uint64_t gen = l.connectBreak.load();
    {
        std::lock_guard lk(l.mu);
        if (!l.initialized) return P2P_ERR_NOT_INITIALIZED;
    }
    if (!uidValid(uid)) return P2P_ERR_BAD_UID;
    if (mode > P2P_MODE_DIRECT_ONLY) return P2P_ERR_INVALID_ARGUMENT;
    auto servers = serversFor(serverString);
    if (!servers) return P2P_ERR_BAD_SERVER_STRING;
    const AbortCheck abort = [&l, gen]() -> int32_t {
        return l.connectBreak.load() != gen ? P2P_ERR_CONNECT_BROKEN : 0;
    };
    std::shared_ptr<Session> s;
    if (int32_t r = connectToDevice(uid, mode, *servers, abort, s); r < 0) return r;
    // DeInitialize may have run while connecting, so `initialized` is checked again. The session
    // is handed to the loop only once it has a handle; a negative code from the table is returned
    // as it is.
    std::lock_guard lk(l.mu);
    if (!l.initialized) return P2P_ERR_CONNECT_BROKEN;
    const int32_t handle = l.sessions.add(s);
    if (handle < 0) return handle;
    l.loop->add(s);
    return handle;
}

int32_t P2P_Connect_Break(void) {
    ++lib().connectBreak;
    return P2P_OK;
}

int32_t P2P_Check(int32_t session, P2P_SessionInfo* info) {
    auto s = lib().sessions.find(session);
    return s ? s->check(info) : P2P_ERR_INVALID_SESSION;
}

int32_t P2P_Check_Buffer(int32_t session, uint8_t channel, uint32_t* writeSize, uint32_t* readSize) {
    auto s = lib().sessions.find(session);
    return s ? s->checkBuffer(channel, writeSize, readSize) : P2P_ERR_INVALID_SESSION;
}

// On an unknown handle *size is still set to 0 when given, as the header promises for every
// negative result.
int32_t P2P_Read(int32_t session, uint8_t channel, char* buf, int32_t* size, uint32_t timeoutMs) {
    auto s = lib().sessions.find(session);
    if (!s) {
        if (size) *size = 0;
        return P2P_ERR_INVALID_SESSION;
    }
    return s->read(channel, buf, size, timeoutMs);
}

int32_t P2P_Write(int32_t session, uint8_t channel, const char* buf, int32_t size) {
    auto s = lib().sessions.find(session);
    return s ? s->write(channel, buf, size) : P2P_ERR_INVALID_SESSION;
}

// A channel out of range returns `seen` unchanged, which the caller reads as a time-out. Nothing
// here touches the library state, so it works before P2P_Initialize.
uint32_t P2P_Wait_Readable(uint8_t channel, uint32_t seen, uint32_t timeoutMs) {
    if (channel >= P2P_CHANNELS) return seen;
    return arrivals().wait(channel, seen, timeoutMs);
}

int32_t P2P_Wait_Readable_Break(void) {
    arrivals().arrivedEverywhere();
    return P2P_OK;
}

// The session leaves the table before it is closed, so no other call can find the handle any more.
int32_t P2P_Close(int32_t session) {
    auto s = lib().sessions.take(session);
    if (!s) return P2P_ERR_INVALID_SESSION;
    s->close();
    return P2P_OK;
}

// UID and server string are checked before initialization. The Device for a UID is made by the
// first listen and shared by later listens on it, which pass no new server list.
// PELORIN_P2P_DIRECT is read only at that creation. accept waits outside the lock; if the table is
// full the accepted session is closed and the negative code returned.
int32_t P2P_Listen(const char* uid, uint32_t timeoutMs, const char* serverString) {
    Library& l = lib();
    if (!uidValid(uid)) return P2P_ERR_BAD_UID;
    auto servers = serversFor(serverString);
    if (!servers) return P2P_ERR_BAD_SERVER_STRING;
    std::shared_ptr<Device> dev;
    {
        std::lock_guard lk(l.mu);
        if (!l.initialized) return P2P_ERR_NOT_INITIALIZED;
        auto& slot = l.devices[uid];
        if (!slot) slot = std::make_shared<Device>(uid, *servers, *l.loop, !envOff("PELORIN_P2P_DIRECT"));
        dev = slot;
    }
    std::shared_ptr<Session> s;
    if (int32_t r = dev->accept(timeoutMs, l.listenBreak, s); r < 0) return r;
    std::lock_guard lk(l.mu);
    const int32_t handle = l.sessions.add(s);
    if (handle < 0) s->close();
    return handle;
}

// The generation is bumped before the listeners are woken, so each woken listener already sees the
// break.
int32_t P2P_Listen_Break(void) {
    Library& l = lib();
    ++l.listenBreak;
    std::lock_guard lk(l.mu);
    for (auto& [uid, dev] : l.devices)
        dev->wakeListeners();
    return P2P_OK;
}

// 0 both for a UID never listened on and for one taken offline.
int32_t P2P_Device_Registered(const char* uid) {
    if (!uidValid(uid)) return P2P_ERR_BAD_UID;
    std::lock_guard lk(lib().mu);
    const auto it = lib().devices.find(uid);
    return it != lib().devices.end() && it->second->registered() ? 1 : 0;
}

// An unknown UID counts as success. The Device leaves the map under the lock, so a later listen on
// the UID creates a new one.
int32_t P2P_Device_Offline(const char* uid) {
    if (!uidValid(uid)) return P2P_ERR_BAD_UID;
    std::shared_ptr<Device> dev;
    {
        std::lock_guard lk(lib().mu);
        auto it = lib().devices.find(uid);
        if (it == lib().devices.end()) return P2P_OK;
        dev = std::move(it->second);
        lib().devices.erase(it);
    }
    dev->stop(); // joins its thread: outside the lock
    return P2P_OK;
}

// The built-in strings are made once and kept static, so their pointers stay valid for the
// process. The environment is read on every call, and an empty value counts as unset.
const char* P2P_DefaultServerString(int family) {
    static const std::string builtin0 = makeServerString(0, {Addr4{0x7F000001, P2P_DEFAULT_SERVER_PORT}});
    static const std::string builtin1 = makeServerString(1, {Addr4{0x7F000001, P2P_DEFAULT_SERVER_PORT}});
    if (family == 0) {
        const char* env = std::getenv("PELORIN_P2P_INIT_0");
        return env && *env ? env : builtin0.c_str();
    }
    if (family == 1) {
        const char* env = std::getenv("PELORIN_P2P_INIT_1");
        return env && *env ? env : builtin1.c_str();
    }
    return nullptr;
}

// inet_pton takes only dotted IPv4 text, and a zero length from serverStringLength rejects the
// family. ntohl gives Addr4 the address in host order. The copy includes the terminator, so out
// needs the length plus one.
int32_t P2P_MakeServerString(int family, const char* ipv4, uint16_t port, char* out) {
    in_addr a{};
    if (!ipv4 || !out || inet_pton(AF_INET, ipv4, &a) != 1 || serverStringLength(family) == 0)
        return P2P_ERR_INVALID_ARGUMENT;
    const std::string s = makeServerString(family, {Addr4{ntohl(a.s_addr), port}});
    std::memcpy(out, s.c_str(), s.size() + 1);
    return int32_t(s.size());
}

// Each text is a string literal; any code not listed gives "unknown error".
const char* P2P_ErrorText(int32_t code) {
    switch (code) {
    case P2P_OK:
        return "ok";
    case P2P_ERR_NOT_INITIALIZED:
        return "not initialized";
    case P2P_ERR_ALREADY_INITIALIZED:
        return "already initialized";
    case P2P_ERR_TIMEOUT:
        return "time-out";
    case P2P_ERR_INVALID_ARGUMENT:
        return "invalid argument";
    case P2P_ERR_BAD_SERVER_STRING:
        return "malformed server string";
    case P2P_ERR_BAD_UID:
        return "malformed UID";
    case P2P_ERR_SERVER_UNREACHABLE:
        return "no server reachable";
    case P2P_ERR_DEVICE_OFFLINE:
        return "device offline or unknown";
    case P2P_ERR_CONNECT_BROKEN:
        return "connect broken off";
    case P2P_ERR_LISTEN_BROKEN:
        return "listen broken off";
    case P2P_ERR_CONNECT_FAILED:
        return "neither direct nor relayed connection worked";
    case P2P_ERR_INVALID_SESSION:
        return "invalid session handle";
    case P2P_ERR_CLOSED_BY_PEER:
        return "session closed by peer";
    case P2P_ERR_PEER_TIMEOUT:
        return "peer silent too long";
    case P2P_ERR_CLOSED_LOCALLY:
        return "session closed locally";
    case P2P_ERR_PROTOCOL:
        return "peer broke the protocol";
    case P2P_ERR_TOO_MANY_SESSIONS:
        return "too many sessions";
    case P2P_ERR_NO_MEMORY:
        return "out of memory";
    case P2P_ERR_SOCKET:
        return "socket error";
    case P2P_ERR_DEVICE_REJECTED:
        return "device rejected the session";
    default:
        return "unknown error";
    }
}

} // extern "C"
