#include "audrel/tests/audio_test_env.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace audrel::test {
namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackMessage(const char*) {}

// Without sound hardware ALSA and JACK print dozens of lines while PortAudio looks for devices.
void QuietAudioLibraries() {
    snd_lib_error_set_handler(IgnoreAlsaError);
    using SetMessageFunction = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetMessageFunction>(dlsym(RTLD_DEFAULT, name)))
            set(IgnoreJackMessage);
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "audrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void UseFileDevice(const std::string& outFile) {
    QuietAudioLibraries();
    setenv("ALSA_CONFIG_PATH", AUDREL_TEST_ASOUNDRC, 1);
    setenv("AUDIO_TEST_OUT", outFile.c_str(), 1);
}

void UseNoDevice() {
    QuietAudioLibraries();
    setenv("ALSA_CONFIG_PATH", AUDREL_TEST_ASOUNDRC_NONE, 1);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace audrel::test
