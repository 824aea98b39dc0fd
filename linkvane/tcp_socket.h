// One connection to the center server: connect, send, the receive thread,
// message reassembly and the automatic reconnect.
#pragma once

#include "frame_reassembler.h"
#include "linkvane/linkvane.h"
#include "send_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace linkvane {

inline constexpr std::size_t kSendBufferSize = 0x100000;
inline constexpr std::size_t kReadBufferSize = 0x100000;
inline constexpr std::size_t kRawReadMax = 65536;
inline constexpr std::size_t kSavedCommandMax = 256;
inline constexpr int kReplayCommand = 256;
inline constexpr uint32_t kReplaySn = 145;
inline constexpr auto kSendLockWait = std::chrono::milliseconds(1000);
inline constexpr auto kReconnectPause = std::chrono::milliseconds(20000);

// Owned through std::shared_ptr: the client table, a queued destroy and a
// queued reconnect each hold a reference, so none of them can outlive it.
class TcpSocket : public std::enable_shared_from_this<TcpSocket>, private FrameReassembler::Handler {
  public:
    TcpSocket(bool framed, CliRawCallback rawCallback, CliDataCallback framedCallback, void* context);
    virtual ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // 0: connected and the receive thread runs; 5: not connected; else an errno.
    int ConnectServer(uint32_t address, uint16_t port, int slot, bool autoReconnect);
    int Senddata_VX(int cmd, uint32_t sn, const void* payload, int length);
    int Senddata_VX_uuid(int cmd, uint32_t sn, const void* uuid, const void* payload, int length);
    int SendDataEx(const void* buffer, int length);
    // Raw: bytes read or -1. Framed: 0 after consuming data, -1 closed by the server, -2 socket error.
    virtual int RecvData();
    // 0: connected or another reconnect runs; -1: every attempt failed; else an errno.
    int reconnectnet();
    // Ends the receive thread and closes the socket; safe to call more than once.
    void CloseNet();
    // Marks the connection as going away at once, so queued work on it turns into no-ops.
    void RequestStop();
    // RequestStop, then waits for a callback in progress: afterwards no callback of this
    // connection starts again. Called from inside any connection's callback it does not wait.
    void StopCallbacks();

    // Taskmill routines; the argument is a heap std::shared_ptr<TcpSocket>* they delete.
    static void DestroySocket(void* connection);
    static void ReconnectRoutine(void* connection);

  private:
    void RecvThread();
    int receiveRaw();
    int receiveFramed();
    void onMessage(const ReceivedHeader& header, const uint8_t* body) override;
    void onOversize(const ReceivedHeader& header) override;
    int sendFramed(int cmd, uint32_t sn, const void* uuid, const void* payload, int length);
    void saveReplay(const void* payload, int length);
    void scheduleReconnect();
    void markDown(uint64_t generation);
    void wakePause();
    template <class Call> void deliver(Call call);

    const bool m_framed;
    const CliRawCallback m_rawCallback;
    const CliDataCallback m_framedCallback;
    void* const m_context;
    int m_slot = -1;

    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_reconnecting{false};
    std::atomic<bool> m_reconnectQueued{false}; // at most one reconnect waits in the pool
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stop{false};

    uint32_t m_address = 0; // network byte order
    uint16_t m_port = 0;
    bool m_autoReconnect = false;

    // The socket is replaced by reconnects while the receive thread and
    // senders use it: every use takes m_ioMutex and checks the generation, so
    // nobody reads or writes a socket number that has been closed and reused.
    std::mutex m_ioMutex;
    int m_socket = -1;
    uint64_t m_generation = 0;
    std::thread m_recvThread;

    // Touched only by the receive thread.
    uint64_t m_readGeneration = 0;
    std::unique_ptr<uint8_t[]> m_readBuffer;
    std::unique_ptr<FrameReassembler> m_reassembler;

    SendLock m_sendLock; // framed senders share m_sendBuffer
    std::unique_ptr<uint8_t[]> m_sendBuffer;

    std::mutex m_replayMutex;
    uint8_t m_replayPayload[kSavedCommandMax];
    int m_replayLength = 0; // 0 = none saved

    std::mutex m_callbackMutex; // held while a callback runs

    std::mutex m_pauseMutex; // ends the pause while down on stop or reconnect
    std::condition_variable m_pauseWake;
};

} // namespace linkvane
