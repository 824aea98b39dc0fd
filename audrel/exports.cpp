// The library's nine exported functions.
#include "audrel/audrel.h"

#include "audrel/sound_device.h"
#include "audrel/wave_format.h"
#include "audrel/wave_out_sound.h"

#include <exception>

using audrel::SoundRoot;

extern "C" {

int InitAudrel(void* /*window*/) {
    // The outcome shows only in the trace; there is no per-thread set-up to do here.
    audrel::LibrarySoundDevice().CreateOnce();
    return 0;
}

int DesAudrel(void) {
    return 0;
}

// The result of Open is not checked, so a stream whose device failed to open is still returned;
// null comes back only when allocation throws.
void* OpenAudrel(int channels, int samplesPerSec, int bitsPerSample, int blockSize) {
    const audrel::WaveFormat format = audrel::MakePcmFormat(channels, samplesPerSec, bitsPerSample);
    SoundRoot* stream = nullptr;
    try {
        stream = new audrel::CWaveOutSound;
    } catch (const std::exception&) {
        return nullptr;
    }
    stream->Open(&format, blockSize);
    stream->CreateNotify();
    return stream;
}

int AudrelBuf(void* stream, const char* data, int length) {
    // The handle is cast straight back to the SoundRoot that OpenAudrel returned.
    if (stream) static_cast<SoundRoot*>(stream)->SetSoundData(data, length);
    return 0;
}

int PlayAudrel(void) {
    return 0;
}

int StopAudrel(void) {
    return 0;
}

int CloseAudrel(void* stream) {
    if (!stream) return 0;
    auto* root = static_cast<SoundRoot*>(stream);
    // Close runs before delete, so the queued blocks play out before the object is freed.
    root->Close();
    delete root;
    return 0;
}

int OpenSoundIn(void) {
    return 0;
}

int DesSoundIn(void) {
    // Returns 1, while every other entry point here returns 0 or a handle.
    return 1;
}

} // extern "C"
