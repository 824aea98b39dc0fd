// The waveform output device a stream plays through: buffers are written to it in order and handed
// back through the driver callback ("done") once the device has consumed them. The PortAudio device
// is the real one; tests put a device of their own in its place.
#pragma once

#include "audrel/wave_format.h"

#include <cstdint>
#include <memory>

namespace audrel {

// Result codes of the device operations.
constexpr int kWaveOk = 0;
constexpr int kWaveBadDeviceId = 2; // no output device
constexpr int kWaveError = 1;       // the device refused to open or write
constexpr int kWaveBadFormat = 32;  // a format the device cannot play

// Driver callback messages.
constexpr uint32_t kWomOpen = 0x3BB;
constexpr uint32_t kWomClose = 0x3BC;
constexpr uint32_t kWomDone = 0x3BD;

// One buffer written to the device. The device reads `length` bytes from `data`.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uintptr_t user = 0;
};

class WaveOut;
// Called on the device's own thread (or the thread that calls Reset); `header` is null but for done.
using WaveOutProc = void (*)(WaveOut* device, uint32_t message, void* instance, WaveHeader* header);

class WaveOut {
  public:
    virtual ~WaveOut() = default;
    virtual int Open(const WaveFormat& format, WaveOutProc callback, void* instance) = 0;
    // Queues the buffer; it stays in use until the callback reports it done.
    virtual int Write(WaveHeader* header) = 0;
    // Stops playing and reports every queued buffer done before it returns.
    virtual void Reset() = 0;
    // Lets what the device still holds play out, then releases it.
    virtual void Close() = 0;
};

std::unique_ptr<WaveOut> MakePortAudioWaveOut();

} // namespace audrel
