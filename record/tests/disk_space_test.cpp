// The disk clean-up on real folders: which day folder goes at which free
// space, one per check, never a segment being written, never a folder that
// is not a day folder, never anything a symbolic link points to; and the
// real free-space query on a small file system of the test's own.
#include "record/avi_writer.h"
#include "record/disk_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>

using namespace pelorin;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary tree; m_rec is the record folder handed to CheckDisk.
class DiskSpace : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-disk-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern with a unique name and creates the folder.
        m_root = mkdtemp(pattern);
        m_rec = m_root + "/rec";
        fs::create_directories(m_rec);
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Makes a day folder holding one small segment file.
    void day(const std::string& path) {
        fs::create_directories(m_rec + "/" + path);
        std::ofstream(m_rec + "/" + path + "/080000.avi") << "x";
    }
    // symlink_status, so a link is seen as itself and still counts when its target is gone.
    bool has(const std::string& path) { return fs::exists(fs::symlink_status(m_rec + "/" + path)); }
    // Reports a fixed free space whatever path it is asked about.
    static FreeSpaceProbe probe(int32_t mb) {
        return [mb](const char*) { return mb; };
    }

    std::string m_root, m_rec;
};

} // namespace

// Each case starts from an empty record folder; one check removes at most one day folder, so the
// second check removes the next one.
TEST_F(DiskSpace, TheOldestDayFolderGoesBelow2048MiBOnePerCheck) {
    struct Case {
        const char* what;
        std::vector<std::string> days;
        int32_t freeMB;
        std::vector<std::string> goneAfterFirst, goneAfterSecond;
    } cases[] = {
        {"2047 MiB free", {"a/20240101", "a/20240102"}, 2047, {"a/20240101"}, {"a/20240102"}},
        {"2048 MiB free", {"a/20240101"}, 2048, {}, {}},
        {"free space unknown", {"a/20240101"}, -1, {}, {}},
        {"oldest of all devices", {"a/20240102", "b/20240101"}, 0, {"b/20240101"}, {"a/20240102"}},
        {"equal dates, first device first", {"a/20240101", "b/20240101"}, 0, {"a/20240101"}, {"b/20240101"}},
        {"no day folders", {}, 0, {}, {}},
        {"other folders are not days",
         {"a/notes", "a/2024010", "a/.20240101", ".hidden/20230101"},
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_rec);
        fs::create_directories(m_rec);
        for (const std::string& d : c.days)
            day(d);
        CheckDisk(m_rec, probe(c.freeMB));
        for (const std::string& d : c.days) {
            const bool gone = std::count(c.goneAfterFirst.begin(), c.goneAfterFirst.end(), d) > 0;
            EXPECT_EQ(has(d), !gone) << c.what << ": " << d << " after one check";
        }
        // The trailing '/' must make no difference.
        CheckDisk(m_rec + "/", probe(c.freeMB));
        for (const std::string& d : c.goneAfterSecond)
            EXPECT_FALSE(has(d)) << c.what << ": " << d;
    }
}

// A relative or empty record path never queries free space; a missing absolute one is queried once
// and nothing is removed.
TEST_F(DiskSpace, ARecordFolderThatIsNotAnAbsolutePathOrDoesNotExistIsLeftAlone) {
    day("a/20240101");
    int asked = 0;
    const FreeSpaceProbe counting = [&](const char*) {
        ++asked;
        return 0;
    };
    const fs::path here = fs::current_path();
    // Changes the working directory so that "rec" would resolve to the real folder.
    fs::current_path(m_root);
    CheckDisk("rec", counting);
    fs::current_path(here);
    CheckDisk("", counting);
    EXPECT_EQ(asked, 0);
    CheckDisk(m_root + "/missing", counting);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(has("a/20240101"));
}

TEST_F(DiskSpace, LinksAreRemovedAsLinksAndNeverFollowed) {
    const std::string outside = m_root + "/outside";
    fs::create_directories(outside + "/19990101");
    std::ofstream(outside + "/keep.txt") << "user data";
    std::ofstream(outside + "/19990101/keep.avi") << "user data";
    fs::create_directory_symlink(outside, m_rec + "/linked"); // a device folder that is a link
    fs::create_directories(m_rec + "/a");
    fs::create_directory_symlink(outside + "/19990101", m_rec + "/a/19990102"); // a day that is a link
    day("a/20240101");
    fs::create_symlink(outside + "/keep.txt", m_rec + "/a/20240101/link.avi");
    fs::create_directory_symlink(outside, m_rec + "/a/20240101/sub");

    // a/19990102 has the older date but is a link, so the real day folder is chosen.
    EXPECT_EQ(OldestDayFolder(m_rec), m_rec + "/a/20240101");
    CheckDisk(m_rec, probe(0));
    EXPECT_FALSE(has("a/20240101"));
    // The day's link entries go without removing what they point to.
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/19990101/keep.avi"));
    EXPECT_TRUE(has("a/19990102"));
    EXPECT_TRUE(has("linked"));
}

// An open AviWriter keeps its file; the folder's closed files go, and the folder itself stays
// until the writer is closed.
TEST_F(DiskSpace, ASegmentBeingWrittenStaysWithItsDayFolder) {
    day("a/20240101");
    std::ofstream(m_rec + "/a/20240101/090000.avi") << "closed";
    day("b/20240102");
    AviWriter open;
    ASSERT_TRUE(open.Open((m_rec + "/a/20240101/100000.avi").c_str()));
    CheckDisk(m_rec, probe(0));
    EXPECT_TRUE(has("a/20240101/100000.avi"));
    EXPECT_FALSE(has("a/20240101/090000.avi"));
    EXPECT_FALSE(has("a/20240101/080000.avi"));
    // b/20240102 survives because one check removes one day folder at most.
    EXPECT_TRUE(has("b/20240102"));
    open.Close();
    CheckDisk(m_rec, probe(0));
    EXPECT_FALSE(has("a/20240101"));
    EXPECT_TRUE(has("b/20240102"));
}

// Needs mount permission; skips otherwise.
TEST_F(DiskSpace, TheRealFreeSpaceOfASmallFileSystem) {
    const std::string small = m_root + "/small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // A tmpfs of size=4m reports 4 MiB free.
    EXPECT_EQ(FreeMB(small.c_str()), 4);
    std::ofstream(small + "/fill") << std::string(2 * 1048576, 'x');
    EXPECT_EQ(FreeMB(small.c_str()), 2);
    // -1 for a path that does not exist.
    EXPECT_EQ(FreeMB((m_root + "/none").c_str()), -1);
    fs::create_directories(small + "/rec/a/20240101");
    fs::create_directories(small + "/rec/a/20240102");
    // With the real probe 2 MiB is below 2048, so the older of the two days goes.
    CheckDisk(small + "/rec");
    EXPECT_FALSE(fs::exists(small + "/rec/a/20240101"));
    EXPECT_TRUE(fs::exists(small + "/rec/a/20240102"));
    ::umount2(small.c_str(), MNT_DETACH);
}

int main(int argc, char** argv) {
    // Mounts made by the tests stay inside this process.
    if (unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
