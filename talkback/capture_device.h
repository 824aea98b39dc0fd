// What the capture class needs from a sound input: find a device, open a
// stream in a given format that fills a capture ring, start and stop it.
// The program uses PortAudio (portaudio_capture.h); tests drive the ring
// themselves through a device of their own.
#pragma once

#include <cstdint>
#include <memory>

namespace pelorin {

class CaptureRing;

// PCM wave format of a capture.
struct CaptureFormat {
    uint16_t channels = 1;
    int32_t samplesPerSec = 8000;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 2;        // channels * bits / 8
    int32_t avgBytesPerSec = 16000; // samplesPerSec * blockAlign
};

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;

    // Looks for an input device; false when there is none.
    virtual bool Enumerate() = 0;
    // Opens the device found: 0, or the error code.
    virtual int CreateDevice() = 0;
    // Creates the stream that writes samples in `format` into `ring` once
    // started: 0, or the error code. Replaces an earlier stream.
    virtual int CreateBuffer(const CaptureFormat& format, CaptureRing& ring) = 0;
    virtual bool HasBuffer() const = 0;
    virtual int StartBuffer() = 0;
    virtual int StopBuffer() = 0;
    virtual void ReleaseBuffer() = 0;
    virtual void ReleaseDevice() = 0;
    // True once a started stream has ended by itself (device unplugged,
    // sound server gone, driver error).
    virtual bool Failed() const = 0;
};

// The sound input of the system, through PortAudio. With `deviceRate` 0 the
// device records at the asked rate when it offers it, else at its own default
// rate, converted here; another value makes it always record at that rate.
std::unique_ptr<CaptureDevice> MakePortAudioCapture(int deviceRate = 0);

} // namespace pelorin
