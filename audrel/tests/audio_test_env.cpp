/*
 * Sets up the process-wide audio environment for a test and checks what the device recorded.
 * TempDir owns a unique folder that mkdtemp creates and remove_all deletes. UseFileDevice and
 * UseNoDevice quiet the audio libraries and choose an ALSA configuration through environment
 * variables, so they must run before PortAudio starts.
 */
#include "audrel/tests/audio_test_env.h"

#include "quiet_audio.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace audrel::test {

void QuietAudioLibraries() {
    korrin::QuietAudioBackends();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "audrel-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string itself becomes the new
    // folder's path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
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

::testing::AssertionResult PlayedThenSilence(const std::vector<uint8_t>& written,
                                             const std::vector<uint8_t>& expected) {
    // Checked first so that std::mismatch below never reads past the end of written.
    if (written.size() < expected.size())
        return ::testing::AssertionFailure()
               << written.size() << " bytes written, " << expected.size() << " sent";
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), written.begin());
    if (mismatch.first != expected.end())
        return ::testing::AssertionFailure() << "differs at byte " << (mismatch.first - expected.begin());
    // Everything after the sent bytes must be zero: with 1920 bytes sent and 2400 written, bytes
    // 1920 to 2399 are checked.
    const auto noise = std::find_if(written.begin() + static_cast<long>(expected.size()), written.end(),
                                    [](uint8_t byte) { return byte != 0; });
    if (noise != written.end())
        return ::testing::AssertionFailure()
               << "not silence after the samples, at byte " << (noise - written.begin());
    return ::testing::AssertionSuccess();
}

} // namespace audrel::test
