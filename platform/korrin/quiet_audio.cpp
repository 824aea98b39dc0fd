/*
 * Installs do-nothing handlers for ALSA's error messages and, where the process already has them,
 * for JACK's error and info messages.
 */
#include "quiet_audio.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <initializer_list>

namespace korrin {
namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

} // namespace

void QuietAudioBackends() {
    snd_lib_error_set_handler(quietAlsa);
    using JackHook = void (*)(void (*)(const char*));
    // Looked up at run time, so without JACK loaded nothing is set.
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto hook = reinterpret_cast<JackHook>(dlsym(RTLD_DEFAULT, name))) hook(quietJack);
}

} // namespace korrin
