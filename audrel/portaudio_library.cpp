#include "audrel/portaudio_library.h"

#include <portaudio.h>

namespace audrel {

std::mutex& PortAudioLock() {
    static std::mutex lock;
    return lock;
}

// PortAudio counts its initialisations itself; every successful Pa_Initialize is matched by one
// Pa_Terminate.
int AcquirePortAudio() {
    return Pa_Initialize();
}

void ReleasePortAudio() {
    Pa_Terminate();
}

} // namespace audrel
