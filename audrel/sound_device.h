// The library-wide output device that InitAudrel creates: PortAudio initialised with a default
// output device present. No stream uses it; it lives until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace audrel {

constexpr uint32_t kDsOk = 0;
constexpr uint32_t kDsErrAllocated = 0x8878000A; // the device is busy
constexpr uint32_t kDsErrNoDriver = 0x88780078;  // there is no output device

constexpr int kSoundDeviceAttempts = 10;

class SoundDevice {
  public:
    explicit SoundDevice(std::chrono::milliseconds retryPause = std::chrono::milliseconds(500))
        : m_retryPause(retryPause) {}
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Creates the device unless it exists, retrying while it is busy or missing. Returns the result
    // of the last attempt (kDsOk when the device exists).
    uint32_t CreateOnce();
    bool Created() const;

  private:
    uint32_t TryCreate();

    std::chrono::milliseconds m_retryPause;
    mutable std::mutex m_mutex;
    bool m_created = false;
};

// The one the exports use.
SoundDevice& LibrarySoundDevice();

} // namespace audrel
