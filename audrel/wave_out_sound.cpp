#include "audrel/wave_out_sound.h"

#include "audrel/trace.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace audrel {
namespace {

constexpr auto kCloseStallMargin = std::chrono::milliseconds(500);
constexpr auto kClosePollInterval = std::chrono::milliseconds(2);

} // namespace

CWaveOutSound::CWaveOutSound() : CWaveOutSound(MakePortAudioWaveOut()) {}

CWaveOutSound::CWaveOutSound(std::unique_ptr<WaveOut> device) : m_device(std::move(device)) {}

CWaveOutSound::~CWaveOutSound() {
    Close();
}

int CWaveOutSound::Open(const WaveFormat* format, int size) {
    std::lock_guard lock(m_writeLock);
    if (m_hWaveOut || !format || size < 0) return 0;
    m_closed = false;
    m_dwTheSound = static_cast<uint32_t>(size);
    m_avgBytesPerSec = format->avgBytesPerSec;

    m_buffers.reset(new (std::nothrow) uint8_t[size_t{m_dwTheSound} * kWaveBufferCount]);
    if (!m_buffers) return 0;
    const int result = m_device->Open(*format, &CWaveOutSound::WaveOutProc, this);
    Trace("waveOutOpen HR=%d\n", result);
    if (result != kWaveOk) {
        m_buffers.reset();
        return 0;
    }
    m_hWaveOut = m_device.get();
    for (int index = 0; index < kWaveBufferCount; ++index) {
        m_headers[index] = WaveHeader{m_buffers.get() + size_t{m_dwTheSound} * index, m_dwTheSound,
                                      static_cast<uintptr_t>(index)};
        m_busy[index] = 0;
    }
    m_inbufnum = 0;
    m_outbufnum = 0;
    m_writeIndex = 0;
    return 1;
}

int CWaveOutSound::SetSoundData(const char* data, int length) {
    // The checks run under the lock: two writers that both passed them outside it could queue a
    // 20th buffer over one the device still plays.
    std::lock_guard lock(m_writeLock);
    if (m_closed) return 0;
    const int32_t in = m_inbufnum.load();
    const int32_t out = m_outbufnum.load();
    if (in - out >= kMaxOutstandingBuffers) {
        Trace("CWaveOutSound::SetSoundData input too many buffer  m_inbufnum(%d)-m_outbufnum(%d)=%d\n", in,
              out, in - out);
        return 0;
    }
    if (!m_hWaveOut) return 0;
    if (length < 0 || static_cast<uint32_t>(length) > m_dwTheSound) {
        Trace("CWaveOutSound::SetSoundData too len %d  m_dwTheSound=%d\n", length,
              static_cast<int>(m_dwTheSound));
        return 0;
    }
    if (length > 0 && !data) return 0;

    const int32_t index = m_writeIndex;
    WaveHeader& header = m_headers[index];
    if (length > 0) std::memcpy(header.data, data, static_cast<size_t>(length));
    // Only this block's bytes are played: the rest of the buffer still holds an earlier block.
    header.length = static_cast<uint32_t>(length);
    // Marked and counted before the write: the device may hand the buffer back before Write returns.
    m_busy[index] = 1;
    m_inbufnum.fetch_add(1);
    const int result = m_hWaveOut->Write(&header);
    Trace("CWaveOutSound::SetSoundData hr=%d inputdata  %d  inout %d:%d +++++size=%d\n", result, index, in,
          out, length);
    if (result != kWaveOk) {
        // Never reaches the device, so it would never come back: do not count it as outstanding.
        m_busy[index] = 0;
        m_inbufnum.fetch_sub(1);
        return 0;
    }
    m_writeIndex = (index + 1) % kWaveBufferCount;
    return 1;
}

void CWaveOutSound::Close() {
    {
        std::lock_guard lock(m_writeLock);
        m_closed = true;
        if (!m_hWaveOut) return;
    }
    WaitForReturns();
    std::lock_guard lock(m_writeLock);
    m_hWaveOut->Reset();
    m_hWaveOut->Close();
    m_hWaveOut = nullptr;
    m_buffers.reset();
}

int CWaveOutSound::CreateNotify() {
    Trace("CWaveOutSound faile to createSoundbuffer    not init dsound\n");
    return 0;
}

void CWaveOutSound::WaveOutProc(WaveOut*, uint32_t message, void* instance, WaveHeader* header) {
    Trace("waveOutProc ==== lpHdr=%x  uMsg=%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(header)),
          message);
    if (message == kWomDone && header) static_cast<CWaveOutSound*>(instance)->notify(header);
}

void CWaveOutSound::notify(const WaveHeader* header) {
    const uintptr_t index = header->user;
    Trace("CWaveOutSound::notify ---%d\n", static_cast<int>(index));
    if (index >= kWaveBufferCount) return;
    // Cleared before the count moves, so a writer that sees the room also sees the buffer free.
    m_busy[index] = 0;
    m_outbufnum.fetch_add(1);
}

void CWaveOutSound::WaitForReturns() {
    using Clock = std::chrono::steady_clock;
    // A paced device returns a buffer within its playing time; longer than that plus a margin
    // without any buffer back means the device has stalled.
    const auto playingTime =
        std::chrono::milliseconds(m_avgBytesPerSec ? uint64_t{m_dwTheSound} * 1000 / m_avgBytesPerSec : 0);
    const auto stallLimit = playingTime + kCloseStallMargin;
    int32_t seen = m_outbufnum.load();
    auto lastReturn = Clock::now();
    for (;;) {
        const int32_t out = m_outbufnum.load();
        if (out == m_inbufnum.load()) return;
        if (out != seen) {
            seen = out;
            lastReturn = Clock::now();
        } else if (Clock::now() - lastReturn >= stallLimit) {
            Trace("CWaveOutSound::Close %d buffers not returned\n", m_inbufnum.load() - out);
            return;
        }
        std::this_thread::sleep_for(kClosePollInterval);
    }
}

} // namespace audrel
