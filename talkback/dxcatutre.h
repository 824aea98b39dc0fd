// Microphone capture: a sound input stream feeding a ring of 16 blocks of
// 640 bytes, and a capture thread that hands the ring's complete blocks to a
// callback. The talk-back path uses 1 channel, 8000 Hz, 16 bits: 640 bytes is
// then 40 ms of sound.
//
// Order of use: construct, SetCallback, Open, Start; to end: Stop, Close,
// delete. Set-up failures are shown to the user in a box captioned "error"
// and Open returns false; the object then stays usable for Stop, Close and
// delete, and Start returns false.
#pragma once

#include "talkback/capture_device.h"
#include "talkback/capture_ring.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pelorin {

class CDXCatutre {
  public:
    explicit CDXCatutre(std::unique_ptr<CaptureDevice> device = MakePortAudioCapture());
    virtual ~CDXCatutre();
    CDXCatutre(const CDXCatutre&) = delete;
    CDXCatutre& operator=(const CDXCatutre&) = delete;

    // Stores both; call before Start. A null callback consumes blocks silently.
    void SetCallback(void* context, CaptureCallback callback);
    bool Open(unsigned channels, int samplesPerSec, int bitsPerSample);
    bool Start();
    bool Stop();
    bool Close();

    // A capture thread exists (started and not yet joined).
    bool ThreadRunning() const;
    // The stream ended by itself while started (device gone mid-stream).
    bool DeviceFailed() const;
    int32_t BlockSize() const { return m_blockSize; }
    int32_t BufferSize() const { return m_bufferSize; }
    const CaptureRing& Ring() const { return m_ring; }

  private:
    void CaptureThread();
    // Asks the thread to leave and waits up to `waitMs` for it; joins it
    // when it has left. Returns false when it is still running.
    bool EndThread(int waitMs);
    void JoinThread();

    CaptureCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::unique_ptr<CaptureDevice> m_device;
    bool m_deviceCreated = false;
    int32_t m_bufferSize = 0;
    bool m_deviceFound = false;
    int32_t m_blockSize = 0;
    CaptureRing m_ring;

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_exitMutex;
    std::condition_variable m_exited;
    bool m_threadLeft = false;
};

} // namespace pelorin
