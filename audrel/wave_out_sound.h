// The output stream the exports create: 20 buffers of the block size recycled through the wave
// output device, with at most 19 outstanding so the buffer filled next has always come back.
// A block that finds the queue full is dropped; the caller never waits for the device.
#pragma once

#include "audrel/sound_root.h"
#include "audrel/wave_out.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace audrel {

constexpr int kWaveBufferCount = 20;
constexpr int kMaxOutstandingBuffers = 19;

class CWaveOutSound final : public SoundRoot {
  public:
    CWaveOutSound(); // plays through PortAudio
    explicit CWaveOutSound(std::unique_ptr<WaveOut> device);
    ~CWaveOutSound() override;
    CWaveOutSound(const CWaveOutSound&) = delete;
    CWaveOutSound& operator=(const CWaveOutSound&) = delete;

    // 1 = queued, 0 = dropped. A block plays only its own bytes.
    int SetSoundData(const char* data, int length) override;
    // Refuses further blocks, lets the device return what is queued (giving up once no buffer has come
    // back for one buffer's playing time plus 500 ms), then resets and closes the device.
    void Close() override;
    // 1 = device open and the 20 buffers ready; 0 = device not opened (every block is refused).
    int Open(const WaveFormat* format, int size) override;
    int CreateNotify() override;

    int32_t InBufNum() const { return m_inbufnum.load(); }
    int32_t OutBufNum() const { return m_outbufnum.load(); }
    bool Busy(int index) const { return m_busy[index].load() != 0; }

  private:
    static void WaveOutProc(WaveOut* device, uint32_t message, void* instance, WaveHeader* header);
    void notify(const WaveHeader* header);
    void WaitForReturns();

    std::unique_ptr<WaveOut> m_device;
    std::mutex m_writeLock; // serialises writers with each other and with Close

    uint32_t m_dwTheSound = 0;     // size of each buffer in bytes
    uint32_t m_avgBytesPerSec = 0; // to tell a slow device from a stalled one
    WaveOut* m_hWaveOut = nullptr; // the device while it is open
    std::array<WaveHeader, kWaveBufferCount> m_headers{};
    std::unique_ptr<uint8_t[]> m_buffers; // the 20 data buffers, one after another
    std::array<std::atomic<int32_t>, kWaveBufferCount> m_busy{};
    bool m_closed = true;
    std::atomic<int32_t> m_inbufnum = 0;  // buffers written since Open (writers, under the lock)
    int32_t m_writeIndex = 0;             // next buffer to fill (under the lock)
    std::atomic<int32_t> m_outbufnum = 0; // buffers returned since Open (device thread)
};

} // namespace audrel
