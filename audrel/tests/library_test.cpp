// libaudrel.so as a host loads it: only the nine exports are reachable.
#include "audrel/audrel.h"
#include "audrel/tests/audio_test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(LibraryTest, ExportsWithoutEffect) {
    struct Case {
        const char* name;
        int (*call)();
        int result;
    };
    // DesSoundIn is the one export expected to return 1; the rest return 0 with no set-up done.
    const Case cases[] = {
        {"DesAudrel", DesAudrel, 0},     {"PlayAudrel", PlayAudrel, 0}, {"StopAudrel", StopAudrel, 0},
        {"OpenSoundIn", OpenSoundIn, 0}, {"DesSoundIn", DesSoundIn, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.name;
    const char block[4] = {};
    EXPECT_EQ(AudrelBuf(nullptr, block, sizeof block), 0);
    EXPECT_EQ(CloseAudrel(nullptr), 0);
}

TEST(LibraryTest, PlaysBlocksThroughTheExports) {
    audrel::test::TempDir dir;
    const std::string out = dir.File("out.raw");
    audrel::test::UseFileDevice(out);

    EXPECT_EQ(InitAudrel(nullptr), 0);
    // 1 channel, 8000 Hz, 16 bits is the format the file device passes unchanged; 640-byte blocks
    // are 320 samples, or 40 ms each.
    void* stream = OpenAudrel(1, 8000, 16, 640);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        // Each block has its own fill byte, so a dropped or reordered block shows up as a
        // mismatch.
        const std::vector<uint8_t> block(640, static_cast<uint8_t>(0x41 + i));
        EXPECT_EQ(AudrelBuf(stream, reinterpret_cast<const char*>(block.data()), 640), 0);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(CloseAudrel(stream), 0);
    // The file is read only after CloseAudrel returns, so the stream's closing silence may follow
    // the three blocks.
    EXPECT_TRUE(audrel::test::PlayedThenSilence(audrel::test::ReadFile(out), expected));
}

} // namespace
