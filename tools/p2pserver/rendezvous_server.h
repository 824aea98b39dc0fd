// The rendezvous and relay server: one thread, one epoll loop. Devices keep
// a control connection open and registered under their UID; clients look a
// UID up and, when the direct path fails, get paired with the device through
// a relay pipe.
#pragma once

#include "frame_reader.h"
#include "net.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace p2p {

struct ServerOptions {
    Addr4 listen{0x7F000001, 47100};
    bool verbose = false;
};

class RendezvousServer {
  public:
    explicit RendezvousServer(ServerOptions opts);
    ~RendezvousServer();

    // Binds the listening socket; the bound address (port 0 resolved) or an
    // error text in `error`.
    bool open(std::string& error);
    Addr4 boundAddr() const { return bound_; }

    // Runs until SIGTERM/SIGINT (blocked and taken through a signalfd).
    void run();

  private:
    enum class Role { New, Device, Client, RelayWaiting, Pipe };
    struct Conn {
        int fd = -1;
        Role role = Role::New;
        FrameReader reader{Stream::Control, 256};
        std::vector<uint8_t> out;
        size_t outHead = 0;
        std::string uid;      // registered (device) or looked up (client)
        Addr4 direct;         // device: advertised direct address
        Addr4 seen;           // the peer address of the connection
        Conn* peer = nullptr; // relay partner
        uint64_t ticket = 0;
        int64_t lastRxMs = 0;
        int64_t deadlineMs = 0;
        bool readPaused = false;
        bool closeWhenFlushed = false;
        size_t pending() const { return out.size() - outHead; }
    };

    void acceptAll();
    void onReadable(Conn& c);
    void onWritable(Conn& c);
    void onFrame(Conn& c, const FrameView& f);
    void relayBytes(Conn& from);
    void send(Conn& c, const uint8_t* data, size_t n);
    template <size_t N> void send(Conn& c, const Frame<N>& f) { send(c, f.data(), f.size()); }
    void sendStatus(Conn& c, uint8_t type, int32_t status);
    void updateEvents(Conn& c);
    void close(Conn& c);
    void tick();
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    ServerOptions opts_;
    Addr4 bound_;
    int listener_ = -1;
    int ep_ = -1;
    int sig_ = -1;
    std::unordered_map<int, std::unique_ptr<Conn>> conns_;
    std::unordered_map<std::string, Conn*> devices_;
    std::unordered_map<uint64_t, Conn*> tickets_;
    std::vector<std::unique_ptr<Conn>> graveyard_; // closed this round, freed after it
    std::mt19937_64 rng_;
    std::vector<uint8_t> scratch_;
};

} // namespace p2p
