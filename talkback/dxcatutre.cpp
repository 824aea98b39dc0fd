/*
 * Turns a capture device into a stream of fixed-size blocks for a callback. Open builds the wave
 * format, checks for an input, creates the device and attaches a fresh stream to the ring. Start
 * starts the stream and then one thread, which waits on the ring and passes each complete block to
 * the callback. Stop, Close and the destructor share m_stop and the ring's Wake to end that
 * thread. The thread reports leaving through m_threadLeft under m_exitMutex.
 */
#include "talkback/dxcatutre.h"

#include "app/diagnostics.h"
#include "device/user_prompts.h"

#include <pthread.h>

#include <cstdio>

namespace pelorin {
namespace {

constexpr int kBlockBytes = CaptureRing::kBlockSize;
constexpr int kRingBlocks = CaptureRing::kBlockCount;
// Bounds each wait, so the thread rechecks m_stop at least every 100 ms even when no Wake arrives.
constexpr auto kWaitPerPass = std::chrono::milliseconds(100);
constexpr int kThreadWaitMs = 1000;

// The format must take exactly one %d. snprintf cuts longer text at 127 characters.
void ShowError(const char* format, int code) {
    char text[128];
    std::snprintf(text, sizeof text, format, code);
    ShowMessageBox(text, "error");
}

} // namespace

CDXCatutre::CDXCatutre(std::unique_ptr<CaptureDevice> device) : m_device(std::move(device)) {}

CDXCatutre::~CDXCatutre() {
    Close();
}

void CDXCatutre::SetCallback(void* context, CaptureCallback callback) {
    m_context = context;
    m_callback = callback;
}

bool CDXCatutre::Open(unsigned channels, int samplesPerSec, int bitsPerSample) {
    CaptureFormat format;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = samplesPerSec;
    format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    // For example, 1 channel at 16 bits gives 2 bytes per frame, and at 8000 Hz that is 16000
    // bytes per second.
    format.blockAlign = static_cast<uint16_t>(channels * static_cast<unsigned>(bitsPerSample) / 8);
    format.avgBytesPerSec = samplesPerSec * format.blockAlign;

    // Kept apart from m_deviceCreated so that Close also releases a device that was found but
    // whose creation failed.
    m_deviceFound = m_device && m_device->Enumerate();
    if (!m_deviceFound) {
        ShowMessageBox("没有检测音频输入设备，请安装驱动", "error");
        return false;
    }
    if (const int error = m_device->CreateDevice(); error != 0) {
        ShowError("创建音频采集模块失败.err=%d", error);
        return false;
    }
    m_deviceCreated = true;
    m_blockSize = kBlockBytes;
    // 640 bytes times 16 blocks gives 10240.
    m_bufferSize = kBlockBytes * kRingBlocks;

    // A stream being replaced must not feed a ring its thread still reads.
    JoinThread();
    // The old stream goes first, so its callback no longer writes while the ring is reset and
    // stale bytes are not delivered.
    m_device->ReleaseBuffer();
    m_ring.Reset();
    if (const int error = m_device->CreateBuffer(format, m_ring); error != 0) {
        ShowError("创建音频采集缓存.err=%d", error);
        return false;
    }
    return true;
}

bool CDXCatutre::Start() {
    if (!m_device || !m_device->HasBuffer()) return false;
    // The stream runs before the thread exists, so a failed start leaves no thread behind.
    if (m_device->StartBuffer() != 0) return false;
    // An earlier thread leaves before the fresh one starts.
    JoinThread();
    // Cleared only after JoinThread, which sets m_stop itself to end the earlier thread.
    m_stop = false;
    m_threadLeft = false;
    m_thread = std::thread([this] { CaptureThread(); });
    return true;
}

bool CDXCatutre::Stop() {
    m_stop = true;
    // Flagged and woken before the checks, so a thread ends even on an object whose stream is
    // gone.
    m_ring.Wake();
    if (!m_device || !m_device->HasBuffer()) return false;
    if (m_device->StopBuffer() != 0) return false;
    // If the thread outlasts the 1000 ms wait, m_thread stays joinable; the next Start, Close or
    // the destructor then joins it without a limit.
    if (m_thread.joinable()) EndThread(kThreadWaitMs);
    return true;
}

bool CDXCatutre::Close() {
    // The ring and the stream stay until the thread has surely left.
    JoinThread();
    if (m_device) {
        m_device->ReleaseBuffer();
        if (m_deviceCreated || m_deviceFound) m_device->ReleaseDevice();
    }
    m_deviceCreated = false;
    m_deviceFound = false;
    return true;
}

bool CDXCatutre::ThreadRunning() const {
    return m_thread.joinable();
}

bool CDXCatutre::DeviceFailed() const {
    return m_device && m_device->Failed();
}

void CDXCatutre::CaptureThread() {
    pthread_setname_np(pthread_self(), "talk capture");
    while (!m_stop) {
        // A timeout or spurious return only loops back to test m_stop.
        if (!m_ring.WaitForBlock(kWaitPerPass)) continue;
        // A Wake sent for stopping makes the wait return; this stops a last delivery after Stop.
        if (m_stop) break;
        m_ring.Deliver(m_callback, m_context);
    }
    // Set under the mutex so that EndThread's predicate wait cannot miss the notify.
    std::lock_guard lock(m_exitMutex);
    m_threadLeft = true;
    m_exited.notify_all();
}

bool CDXCatutre::EndThread(int waitMs) {
    m_stop = true;
    m_ring.Wake();
    {
        std::unique_lock lock(m_exitMutex);
        if (!m_exited.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_threadLeft; })) {
            Trace("CDXCatutre: capture thread still busy after %d ms\n", waitMs);
            return false;
        }
    }
    // Reached only after the thread signalled it left, so this join does not block for long.
    m_thread.join();
    return true;
}

void CDXCatutre::JoinThread() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_ring.Wake();
    m_thread.join();
}

} // namespace pelorin
