// Sets up the audio world a test runs in: the file-backed ALSA device or no device at all, in a
// temporary folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace audrel::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const char* name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// Without sound hardware ALSA and JACK print dozens of lines while PortAudio looks for devices.
void QuietAudioLibraries();

// The default output device writes raw samples (1 channel, 8000 Hz, 16 bits pass unchanged) to
// `outFile`. Call before PortAudio starts.
void UseFileDevice(const std::string& outFile);
// No output device at all. Call before PortAudio starts.
void UseNoDevice();

std::vector<uint8_t> ReadFile(const std::string& path);

// What the file device wrote is `expected` followed by nothing but the silence a closing stream
// sends to push its last samples out.
::testing::AssertionResult PlayedThenSilence(const std::vector<uint8_t>& written,
                                             const std::vector<uint8_t>& expected);

} // namespace audrel::test
