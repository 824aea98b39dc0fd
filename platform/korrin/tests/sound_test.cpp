// Sound goes to the process's one audio system, which starts once: CTest runs each case in its own
// process with its own ALSA configuration (a file-backed device, or one whose card is missing).
#include "g711.h"
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korrin::test {
namespace {

// The file-backed ALSA device is chosen by setting this variable; its value is ignored.
bool fileDevice() {
    return std::getenv("KORRIN_TEST_FILE_DEVICE") != nullptr;
}

// Builds an 8 kHz sine of amplitude 8000 at the given pitch and encodes it to A-law.
std::vector<unsigned char> alawTone(int samples, double hz) {
    std::vector<int16_t> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 8000));
    std::vector<unsigned char> alaw(samples);
    G711Encode(pcm.data(), alaw.data(), 2 * samples, G711_ALAW);
    return alaw;
}

// Decodes into a byte string of twice the sample count, so it can be searched for inside the
// played output.
std::string decoded(const std::vector<unsigned char>& alaw) {
    std::string pcm(2 * alaw.size(), '\0');
    G711Decode(alaw.data(), reinterpret_cast<int16_t*>(pcm.data()), static_cast<int>(alaw.size()), G711_ALAW);
    return pcm;
}

std::string readAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 1000 Hz tone is given only while muted and a 440 Hz tone only while audible. The played file
// must hold the second and never the first.
TEST(PlayerSound, PlaysDecodedALawOnlyWhileAudible) {
    if (!fileDevice()) GTEST_SKIP() << "needs the file-backed ALSA device";
    QTemporaryDir dir;
    const QString out = dir.filePath("played.raw");
    // The output is set to a command that appends to a file in the temporary directory, so the
    // played samples can be read back after the close.
    setenv("AUDIO_TEST_OUT", ("|cat >> " + out).toLocal8Bit().constData(), 1);
    auto pane = makePane();
    const int handle = MMPlayer_Open(pane.get(), 25, 640, 360, 1, 8000, 16);
    const auto muted = alawTone(320, 1000);
    const auto audible = alawTone(1600, 440);
    EXPECT_EQ(MMPlayer_InputAudio(handle, muted.data(), static_cast<int>(muted.size())), 0);
    ASSERT_EQ(MMPlayer_Mute(handle, 0), 0);
    // The audible tone goes in as five chunks of 320 samples.
    for (size_t at = 0; at < audible.size(); at += 320)
        MMPlayer_InputAudio(handle, audible.data() + at, 320);
    // The file device takes samples at once but writes them out when the stream stops.
    waitUntil([] { return false; }, 200);
    // Muting again before the second muted chunk checks that mute stops playback as well as
    // starting it.
    ASSERT_EQ(MMPlayer_Mute(handle, 1), 0);
    MMPlayer_InputAudio(handle, muted.data(), static_cast<int>(muted.size()));
    EXPECT_EQ(MMPlayer_Close(handle), 0);
    const std::string played = readAll(out);
    EXPECT_NE(played.find(decoded(audible)), std::string::npos) << played.size() << " bytes played";
    EXPECT_EQ(played.find(decoded(muted)), std::string::npos) << "sound given while muted was played";
}

// Two players are opened and both unmuted on a machine without a sound device. The missing output
// must be reported exactly once, with no ALSA library messages on stderr. Nothing may be counted
// as played, and video must still reach frame 9.
TEST(PlayerSound, NoAudioDeviceIsReportedOnceAndVideoGoesOn) {
    if (fileDevice()) GTEST_SKIP() << "needs a machine without a sound device";
    const auto frames = makeStream(Codec::H264, 10, 10);
    auto pane = makePane();
    auto other = makePane();
    testing::internal::CaptureStderr();
    const int a = MMPlayer_Open(pane.get(), 25, 640, 360, 1, 8000, 16);
    const int b = MMPlayer_Open(other.get(), 25, 640, 360, 1, 8000, 16);
    EXPECT_EQ(MMPlayer_Mute(a, 0), 0);
    EXPECT_EQ(MMPlayer_Mute(b, 0), 0);
    const auto tone = alawTone(320, 440);
    EXPECT_EQ(MMPlayer_InputAudio(a, tone.data(), static_cast<int>(tone.size())), 0);
    feed(a, frames);
    EXPECT_EQ(shownNumber(a, *pane), 9);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no audio output"), std::string::npos) << err;
    EXPECT_EQ(err.find("no audio output"), err.rfind("no audio output")) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(statsOf(a).audioPlayed, 0u);
    MMPlayer_Close(a);
    MMPlayer_Close(b);
}

} // namespace
} // namespace korrin::test
