#include "device_server.h"

#include "P2P_API.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>

namespace camsim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kReadSliceMs = 1000; // readers look at the stop flag this often; closing wakes them anyway
constexpr uint32_t kMostPayload = 64 * 1024;               // no legitimate message comes near this
constexpr uint32_t kMostBacklog = 192 * 1024;              // frames wait no longer than this in the channel
constexpr auto kTick = std::chrono::milliseconds(20);      // one audio frame
constexpr auto kIdleTick = std::chrono::milliseconds(250); // nothing to stream: faults and drops only

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

struct DeviceServer::Live {
    int handle = -1;
    Session session;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Guards the counters the log reports; everything else in the session is
    // touched only under the camera's own lock.
    std::mutex countersMutex;
    // A command wakes the sender at once, so a stream starts without waiting out an idle tick.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool woken = false;
    std::thread owner;
};

static void wakeSender(DeviceServer::Live& live) {
    std::lock_guard lock(live.wakeMutex);
    live.woken = true;
    live.wake.notify_one();
}

DeviceServer::DeviceServer(std::vector<std::unique_ptr<Camera>>& cameras, std::string serverString,
                           EventLog& log)
    : m_cameras(cameras), m_server(std::move(serverString)), m_log(log) {}

DeviceServer::~DeviceServer() {
    stop();
}

void DeviceServer::start() {
    P2P_Initialize(m_server.c_str()); // a second initialisation in the same process is harmless
    for (auto& camera : m_cameras) {
        // Going offline leaves the server at once, before the control line is answered, not when
        // the listen in progress ends.
        camera->watchFaults([uid = camera->uid()](const Faults& f) {
            if (f.offline) P2P_Device_Offline(uid.c_str());
        });
        m_listeners.emplace_back([this, c = camera.get()] { listenLoop(*c); });
    }
}

void DeviceServer::stop() {
    if (m_stop.exchange(true)) return;
    P2P_Listen_Break();
    for (auto& t : m_listeners)
        t.join();
    m_listeners.clear();
    std::lock_guard lock(m_sessionsMutex);
    for (auto& live : m_sessions)
        live->stop = true;
    for (auto& live : m_sessions)
        if (live->owner.joinable()) live->owner.join();
    m_sessions.clear();
}

std::vector<std::string> DeviceServer::onlineUids() {
    std::vector<std::string> uids;
    for (auto& c : m_cameras)
        if (!c->faults().offline) uids.push_back(c->uid());
    return uids;
}

void DeviceServer::reapFinished() {
    std::lock_guard lock(m_sessionsMutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if ((*it)->done) {
            (*it)->owner.join();
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void DeviceServer::listenLoop(Camera& camera) {
    bool registered = false;
    while (!m_stop) {
        reapFinished();
        if (camera.faults().offline) {
            if (registered) P2P_Device_Offline(camera.uid().c_str());
            registered = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        int handle = P2P_Listen(camera.uid().c_str(), 500, m_server.c_str());
        registered = true;
        if (handle >= 0) {
            auto live = std::make_unique<Live>();
            live->handle = handle;
            live->session.id = m_nextSession++;
            Live& ref = *live;
            // Started under the lock, so another listener's reaping never sees `owner` half set.
            std::lock_guard lock(m_sessionsMutex);
            m_sessions.push_back(std::move(live));
            ref.owner = std::thread([this, &camera, &ref] { runSession(camera, ref); });
        } else if (handle != P2P_ERR_TIMEOUT && handle != P2P_ERR_LISTEN_BROKEN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // server not there yet
        }
    }
    if (registered) P2P_Device_Offline(camera.uid().c_str());
}

void DeviceServer::log(Camera& camera, Live& live, const char* event, int channel, int64_t code,
                       const std::string& hex, const std::string& detail) {
    if (!m_log.enabled()) return;
    EventLog::Fields f;
    f.camera = camera.uid();
    f.session = live.session.id;
    f.event = event;
    f.channel = channel;
    f.code = code;
    f.payloadHex = hex;
    f.detail = detail;
    {
        std::lock_guard lock(live.countersMutex);
        f.framesSent = live.session.framesSent;
        f.talkBytes = live.session.talkBytes;
    }
    m_log.write(f);
}

bool DeviceServer::send(Camera& camera, Live& live, const Outgoing& o, uint64_t frames) {
    if (o.channel != kChannelCommand) {
        uint32_t backlog = 0;
        if (P2P_Check_Buffer(live.handle, uint8_t(o.channel), &backlog, nullptr) < 0) return false;
        if (backlog + o.bytes.size() > kMostBacklog) {
            camera.frameDropped(live.session); // a slow reader gets fewer frames, then a key frame
            return true;
        }
    }
    int r = P2P_Write(live.handle, uint8_t(o.channel), reinterpret_cast<const char*>(o.bytes.data()),
                      int32_t(o.bytes.size()));
    if (r < 0) return false;
    if (o.channel == kChannelLive || o.channel == kChannelReplay) {
        std::lock_guard lock(live.countersMutex);
        live.session.framesSent += frames;
    }
    return true;
}

// Frames due together on one channel go out in one write: half the wake-ups
// of the library's sender for a stream of audio and video.
bool DeviceServer::sendBatched(Camera& camera, Live& live, std::vector<Outgoing>& out) {
    size_t i = 0;
    while (i < out.size()) {
        Outgoing batch{out[i].channel, std::move(out[i].bytes), 0};
        uint64_t frames = 1;
        for (++i; i < out.size() && out[i].channel == batch.channel && batch.channel != kChannelCommand;
             ++i, ++frames)
            batch.bytes.insert(batch.bytes.end(), out[i].bytes.begin(), out[i].bytes.end());
        if (!send(camera, live, batch, frames)) return false;
    }
    return true;
}

// Reads exactly `size` bytes unless the session ends or is stopped.
static bool readExact(int handle, int channel, uint8_t* buf, uint32_t size, const std::atomic<bool>& stop) {
    uint32_t got = 0;
    while (got < size && !stop) {
        int32_t n = int32_t(size - got);
        int r = P2P_Read(handle, uint8_t(channel), reinterpret_cast<char*>(buf + got), &n, kReadSliceMs);
        if (n > 0) got += uint32_t(n);
        if (r != 0 && r != P2P_ERR_TIMEOUT) return false;
    }
    return got == size;
}

void DeviceServer::readMessages(Camera& camera, Live& live, int channel, size_t headSize,
                                const std::function<void(ByteView, ByteView)>& handle) {
    std::vector<uint8_t> head(headSize), payload;
    while (!live.stop) {
        if (!readExact(live.handle, channel, head.data(), uint32_t(headSize), live.stop)) break;
        uint32_t length = getU32(&head[4]); // both headers keep the payload length there
        if (length > kMostPayload) {
            // Nothing can be in step after this: end the session rather than read gigabytes.
            log(camera, live, "protocol_error", channel, -1, toHex(head), "payload length too large");
            break;
        }
        payload.resize(length);
        if (!readExact(live.handle, channel, payload.data(), length, live.stop)) break;
        handle(head, payload);
    }
    live.stop = true;
    wakeSender(live);
}

void DeviceServer::readCommands(Camera& camera, Live& live) {
    readMessages(camera, live, kChannelCommand, sizeof(CmdHead), [&](ByteView head, ByteView payload) {
        const uint32_t code = decodeCmdHead(head)->code;
        bool refused = false;
        std::vector<Outgoing> replies = camera.handleCommand(live.session, code, payload, refused);
        log(camera, live, "command", kChannelCommand, code, toHex(payload),
            refused ? "refused: not logged in" : "");
        for (const Outgoing& o : replies) {
            if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
            if (!send(camera, live, o)) break;
        }
        wakeSender(live);
    });
}

void DeviceServer::readTalk(Camera& camera, Live& live) {
    readMessages(camera, live, kChannelTalk, sizeof(AvCmdHead), [&](ByteView head, ByteView data) {
        bool talking = false;
        {
            std::lock_guard lock(live.countersMutex);
            talking = camera.talkData(live.session, data.size());
        }
        const AvCmdHead av = *decodeAvCmdHead(head);
        // The header's length and tick go into the log, so a test can check the packets.
        log(camera, live, "talk", kChannelTalk, -1, toHex(data),
            "length=" + std::to_string(av.length) + " tick=" + std::to_string(av.time) +
                (av.magic == kTalkMagic ? "" : "; bad magic") + (talking ? "" : "; not talking"));
    });
}

void DeviceServer::runSession(Camera& camera, Live& live) {
    log(camera, live, "connect");
    std::thread commands([&] { readCommands(camera, live); });
    std::thread talk([&] { readTalk(camera, live); });
    const auto started = Clock::now();
    std::vector<Outgoing> out;
    std::string why = "viewer closed";
    while (!live.stop && !m_stop) {
        Faults f = camera.faults();
        if (f.offline) {
            why = "camera went offline";
            break;
        }
        if (f.dropAfterSeconds > 0 && Clock::now() - started >= std::chrono::seconds(f.dropAfterSeconds)) {
            why = "dropped after " + std::to_string(f.dropAfterSeconds) + " s";
            break;
        }
        out.clear();
        camera.tick(live.session, monotonicMs(), out);
        if (!sendBatched(camera, live, out)) break;
        std::unique_lock lock(live.wakeMutex);
        live.wake.wait_for(lock, camera.busy(live.session) ? kTick : kIdleTick, [&] { return live.woken; });
        live.woken = false;
    }
    if (m_stop) why = "camsim stopping";
    live.stop = true;
    P2P_Close(live.handle); // also wakes the readers
    commands.join();
    talk.join();
    camera.sessionEnded(live.session);
    log(camera, live, "close", -1, -1, {}, why);
    live.done = true;
}

} // namespace camsim
