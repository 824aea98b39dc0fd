/*
 * Sets up a client session in three steps. First it asks each configured server in turn for the
 * device's addresses and keeps the first control connection that returns a lookup reply. Unless
 * the mode is relay-only, it then tries each returned direct address with a hello exchange.
 * Otherwise, or if all of those fail, it asks the kept server connection to relay and runs the
 * hello over that same socket. Fd closes every socket on scope exit unless it was released, so
 * only the socket handed to a Session stays open. probeServer separately reports reachability and
 * addresses for diagnostics.
 */
#include "connect.h"

#include "P2P_API.h"
#include "session.h"

#include <unistd.h>
#include <vector>

namespace p2p {
namespace {

using namespace std::chrono_literals;
constexpr auto kServerConnectWait = 1000ms;
constexpr auto kServerReplyWait = 2000ms;
constexpr auto kDirectConnectWait = 1000ms;
constexpr auto kHelloWait = 2000ms;
constexpr auto kRelayWait = 5000ms; // the server gives the device 4 s to join

// Owns one descriptor and closes it on destruction; release() hands the descriptor over and leaves
// -1 behind, so the destructor does nothing.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Sends our hello on an open stream and waits for the device's answer.
int32_t helloExchange(int fd, const std::string& uid, const AbortCheck& abort, uint32_t& peerWindow) {
    Frame<kHelloSize> hello(kHello);
    encodeHello(hello.payload(), Hello{kVersion, 0, uid, P2P_CHANNEL_WINDOW});
    if (int32_t r = sendAll(fd, hello.data(), hello.size(), Clock::now() + kHelloWait, abort); r < 0)
        return r;
    FrameHeader h;
    uint8_t p[kHelloAckSize];
    if (int32_t r = recvFrame(fd, h, p, sizeof p, Stream::Session, Clock::now() + kHelloWait, abort); r < 0)
        return r;
    if (h.type != kHelloAck) return P2P_ERR_PROTOCOL;
    // The reply payload is a signed status word followed by the device's receive window. A
    // non-zero status means the device refused, and a zero window is treated as a malformed reply.
    if (int32_t(get32(p)) != 0) return P2P_ERR_DEVICE_REJECTED;
    peerWindow = get32(p + 4);
    return peerWindow ? P2P_OK : P2P_ERR_PROTOCOL;
}

// Results that end the whole attempt at once, instead of moving on to the next server or address.
bool aborted(int32_t r) {
    return r == P2P_ERR_CONNECT_BROKEN || r == P2P_ERR_NOT_INITIALIZED;
}

} // namespace

int32_t connectToDevice(const std::string& uid, int mode, const ServerList& servers, const AbortCheck& abort,
                        std::shared_ptr<Session>& out) {
    // 1. Ask the servers in turn where the device is.
    Fd ctl;
    std::vector<Addr4> direct;
    for (const Addr4& server : servers.servers) {
        Fd fd{makeTcpSocket()};
        // A failure to create a socket ends the lookup without trying the remaining servers.
        if (fd.fd < 0) return P2P_ERR_SOCKET;
        int32_t r = connectTo(fd.fd, server, Clock::now() + kServerConnectWait, abort);
        Frame<kLookupSize> lookup(kLookup);
        encodeUid(lookup.payload(), uid);
        if (r == 0) r = sendAll(fd.fd, lookup.data(), lookup.size(), Clock::now() + kServerReplyWait, abort);
        FrameHeader h;
        uint8_t p[kLookupReplyFixed + kMaxLookupAddrs * kAddrSize];
        if (r == 0)
            r = recvFrame(fd.fd, h, p, sizeof p, Stream::Control, Clock::now() + kServerReplyWait, abort);
        if (aborted(r)) return r;
        // Any other failure, including a frame of the wrong type, falls through to the next server
        // and closes this socket.
        if (r < 0 || h.type != kLookupReply) continue;
        const int32_t status = int32_t(get32(p));
        // A server that answers with a non-zero status ends the search as offline, even if servers
        // later in the list were never asked.
        if (status != 0) return P2P_ERR_DEVICE_OFFLINE;
        // The count is capped by how many addresses the received length can hold. For example, a
        // count byte of 5 with room for only 2 address slots decodes just 2.
        const size_t count = std::min<size_t>(p[4], (h.length - kLookupReplyFixed) / kAddrSize);
        for (size_t i = 0; i < count; ++i)
            direct.push_back(decodeAddr(p + kLookupReplyFixed + i * kAddrSize));
        // The control socket is kept open because the relay step reuses it.
        ctl.fd = fd.release();
        break;
    }
    if (ctl.fd < 0) return P2P_ERR_SERVER_UNREACHABLE;

    // 2. Direct path.
    uint32_t window = 0;
    if (mode != P2P_MODE_RELAY_ONLY) {
        for (const Addr4& a : direct) {
            Fd fd{makeTcpSocket()};
            int32_t r = connectTo(fd.fd, a, Clock::now() + kDirectConnectWait, abort);
            if (r == 0) r = helloExchange(fd.fd, uid, abort, window);
            // A device rejection is final. Connect or hello failures move on to the next address.
            if (aborted(r) || r == P2P_ERR_DEVICE_REJECTED) return r;
            if (r == 0) {
                // The second origin flag is false for a direct path, matching Device, which fills
                // it from Pending::relayed.
                out = std::make_shared<Session>(fd.release(), SessionOrigin{uid, false, false}, window);
                return P2P_OK;
            }
        }
        // Direct-only mode fails here, including when the lookup returned no addresses.
        if (mode == P2P_MODE_DIRECT_ONLY) return P2P_ERR_CONNECT_FAILED;
    }

    // 3. Relay through the server we already talk to.
    Frame<0> request(kRelayRequest);
    int32_t r = sendAll(ctl.fd, request.data(), request.size(), Clock::now() + kServerReplyWait, abort);
    FrameHeader h;
    uint8_t p[kStatusSize];
    // The reply is awaited for kRelayWait, which is longer than the time the server allows the
    // device to join.
    if (r == 0) r = recvFrame(ctl.fd, h, p, sizeof p, Stream::Control, Clock::now() + kRelayWait, abort);
    if (aborted(r)) return r;
    if (r < 0 || h.type != kRelayReady) return P2P_ERR_CONNECT_FAILED;
    // Only an offline status is passed through; every other non-zero relay status becomes a
    // generic connect failure.
    if (int32_t(get32(p)) != 0)
        return int32_t(get32(p)) == P2P_ERR_DEVICE_OFFLINE ? P2P_ERR_DEVICE_OFFLINE : P2P_ERR_CONNECT_FAILED;
    // Once paired, the control socket carries session frames, so the hello runs on it directly.
    r = helloExchange(ctl.fd, uid, abort, window);
    if (aborted(r) || r == P2P_ERR_DEVICE_REJECTED) return r;
    if (r < 0) return P2P_ERR_CONNECT_FAILED;
    out = std::make_shared<Session>(ctl.release(), SessionOrigin{uid, true, false}, window);
    return P2P_OK;
}

// Servers are tried in order without an abort check. connected and lan are set by the first server
// that accepts a connection. The function returns at the first server that sends a probe reply; if
// none does, lan reflects the last server that connected.
ProbeResult probeServer(const ServerList& servers) {
    ProbeResult res;
    for (const Addr4& server : servers.servers) {
        Fd fd{makeTcpSocket()};
        if (connectTo(fd.fd, server, Clock::now() + kServerConnectWait, nullptr) < 0) continue;
        res.connected = true;
        res.lan = localAddr(fd.fd);
        Frame<0> probe(kProbe);
        FrameHeader h;
        uint8_t p[kAddrSize];
        if (sendAll(fd.fd, probe.data(), probe.size(), Clock::now() + kServerReplyWait, nullptr) == 0 &&
            recvFrame(fd.fd, h, p, sizeof p, Stream::Control, Clock::now() + kServerReplyWait, nullptr) ==
                0 &&
            h.type == kProbeReply) {
            res.answered = true;
            res.wan = decodeAddr(p);
            return res;
        }
    }
    return res;
}

} // namespace p2p
