// The library-wide device that InitAudrel creates, on real PortAudio.
#include "audrel/audrel.h"
#include "audrel/sound_device.h"
#include "audrel/tests/audio_test_env.h"
#include "audrel/tests/trace_lines.h"

#include <gtest/gtest.h>

namespace audrel {
namespace {

using namespace std::chrono_literals;

TEST(SoundDeviceTest, CreatedOnceWhenADeviceIsThere) {
    test::TempDir dir;
    test::UseFileDevice(dir.File("out.raw"));
    test::TraceLines trace;
    // A 1 ms pause between attempts keeps the retries quick.
    SoundDevice device(1ms);
    EXPECT_EQ(device.CreateOnce(), kDsOk);
    EXPECT_EQ(device.CreateOnce(), kDsOk);
    EXPECT_TRUE(device.Created());
    // A single line for attempt 0 with result 0: the first attempt succeeded, and the second
    // CreateOnce returned early without tracing.
    EXPECT_EQ(trace.Starting("CDirectSound"),
              std::vector<std::string>{"CDirectSound 0 faile to createSoundbuffer 0  "
                                       "DSERR_ALLOCATED=8878000a DSERR_NODRIVER=88780078 \n"});
}

TEST(SoundDeviceTest, TriesTenTimesWhenThereIsNoDevice) {
    test::UseNoDevice();
    test::TraceLines trace;
    SoundDevice device(1ms);
    // kDsErrNoDriver is one of the results that retry, so all ten attempts run, the last tagged 9,
    // and the last result is returned.
    EXPECT_EQ(device.CreateOnce(), kDsErrNoDriver);
    EXPECT_FALSE(device.Created());
    const auto lines = trace.Starting("CDirectSound");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "CDirectSound 9 faile to createSoundbuffer 88780078  DSERR_ALLOCATED=8878000a "
                            "DSERR_NODRIVER=88780078 \n");
}

TEST(SoundDeviceTest, InitAudrelTwiceCreatesTheDeviceOnce) {
    test::TempDir dir;
    test::UseFileDevice(dir.File("out.raw"));
    test::TraceLines trace;
    EXPECT_EQ(InitAudrel(nullptr), 0);
    EXPECT_EQ(InitAudrel(nullptr), 0);
    // One line across two calls: the second InitAudrel found the library device already created.
    EXPECT_EQ(trace.Starting("CDirectSound").size(), 1u);
    EXPECT_TRUE(LibrarySoundDevice().Created());
}

} // namespace
} // namespace audrel
