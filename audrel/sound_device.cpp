#include "audrel/sound_device.h"

#include "audrel/portaudio_library.h"
#include "audrel/trace.h"

#include <portaudio.h>
#include <thread>

namespace audrel {

SoundDevice::~SoundDevice() {
    std::lock_guard lock(m_mutex);
    if (m_created) {
        std::lock_guard paLock(PortAudioLock());
        ReleasePortAudio();
    }
}

uint32_t SoundDevice::CreateOnce() {
    std::lock_guard lock(m_mutex);
    if (m_created) return kDsOk;
    uint32_t result = kDsOk;
    for (int attempt = 0; attempt < kSoundDeviceAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(m_retryPause);
        result = TryCreate();
        Trace("CDirectSound %d faile to createSoundbuffer %x  DSERR_ALLOCATED=%x DSERR_NODRIVER=%x \n",
              attempt, result, kDsErrAllocated, kDsErrNoDriver);
        if (result != kDsErrAllocated && result != kDsErrNoDriver) break;
    }
    m_created = result == kDsOk;
    return result;
}

bool SoundDevice::Created() const {
    std::lock_guard lock(m_mutex);
    return m_created;
}

uint32_t SoundDevice::TryCreate() {
    std::lock_guard paLock(PortAudioLock());
    const int error = AcquirePortAudio();
    if (error == paDeviceUnavailable) return kDsErrAllocated;
    if (error != paNoError) return kDsErrNoDriver;
    // PortAudio lists the devices when it starts, so a device that appears later needs a fresh start.
    if (Pa_GetDefaultOutputDevice() == paNoDevice) {
        ReleasePortAudio();
        return kDsErrNoDriver;
    }
    return kDsOk;
}

SoundDevice& LibrarySoundDevice() {
    // Never destroyed: the device stays until the process ends, whatever order statics go in.
    static SoundDevice* device = new SoundDevice;
    return *device;
}

} // namespace audrel
