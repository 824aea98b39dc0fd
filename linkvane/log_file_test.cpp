/*
 * Checks the daily log through an injected clock and a temporary directory: where each day's file
 * lies, the banner entry a new file begins with, the entry prefix and its level word, literal
 * argument text, long entries, and entries dropped when there is no folder or file. Each test
 * builds its own CLogFile, not the process-wide instance.
 */
#include "log_file.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace linkvane;
using linkvane::test::makeTempDir;
namespace fs = std::filesystem;

namespace {

// Ends in CR LF because the banner is written with WriteLine.
const std::string kBannerLine =
    "--------------------- ubrel_center server B2017.4.25 -----------------------\r\n";

// Fills std::tm as localtime does: years counted from 1900, months from zero, so month 4 is stored
// as 3.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string slurp(const fs::path& path) {
    // Binary mode keeps the CR LF endings the expectations compare byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = makeTempDir("linkvane-log");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::tm now = at(2017, 4, 25, 13, 5, 9);
    // The clock returns the fixture's now when called, so a test moves time just by assigning to
    // now.
    CLogFile log{[this] { return now; }};
};

TEST_F(LogFileTest, DayFileLiesBesideTheFolderAndTheFirstEntryOfANewDayOpensANewFile) {
    log.SetFolder((dir / "LinkvaneVX").string());
    log.Write(1, "first\n");
    now = at(2017, 4, 26, 0, 0, 1);
    log.Write(1, "second\n");

    EXPECT_TRUE(fs::is_directory(dir / "LinkvaneVX"));
    // The folder is created but stays empty: the day file's name is the folder path with the date
    // appended.
    EXPECT_TRUE(fs::is_empty(dir / "LinkvaneVX"));
    EXPECT_EQ(slurp(dir / "LinkvaneVX20170425.log"),
              "[2017-04-25 13:05:09 LEVEL=提示] " + kBannerLine + "[2017-04-25 13:05:09 LEVEL=警告] first\n");
    EXPECT_EQ(slurp(dir / "LinkvaneVX20170426.log"), "[2017-04-26 00:00:01 LEVEL=提示] " + kBannerLine +
                                                         "[2017-04-26 00:00:01 LEVEL=警告] second\n");
}

TEST_F(LogFileTest, EntriesCarryTheLevelWordAndOnlyTheFormatIsInterpreted) {
    log.SetFolder((dir / "L").string());
    const struct {
        int level;
        const char* word;
    } levels[] = {{0, "提示"}, {1, "警告"}, {2, "错误"}, {3, "致命"}, {7, "未明"}, {-1, "未明"}};
    std::string expected = "[2017-04-25 13:05:09 LEVEL=提示] " + kBannerLine;
    for (const auto& l : levels) {
        // Passing the text as an argument shows its percent signs are copied, not interpreted.
        log.Write(l.level, "%s", "100% %d %s");
        expected += std::string("[2017-04-25 13:05:09 LEVEL=") + l.word + "] 100% %d %s";
    }
    // WriteLine differs only in the CR LF it appends.
    log.WriteLine(1, "n=%d", 42);
    expected += "[2017-04-25 13:05:09 LEVEL=警告] n=42\r\n";
    const std::string longText(6000, 'x'); // longer than any fixed buffer: kept whole
    log.Write(1, "%s", longText.c_str());
    expected += "[2017-04-25 13:05:09 LEVEL=警告] " + longText;
    EXPECT_EQ(slurp(dir / "L20170425.log"), expected);
}

TEST_F(LogFileTest, AnEmptyFolderIsIgnoredAndAnUnopenableFileDropsEntries) {
    log.SetFolder("");
    log.Write(1, "nowhere\n");
    EXPECT_TRUE(fs::is_empty(dir));

    log.SetFolder((dir / "missing" / "L").string()); // parent does not exist: neither folder nor file
    log.Write(1, "dropped\n");
    EXPECT_TRUE(fs::is_empty(dir));

    log.SetFolder((dir / "L").string()); // a working folder again
    log.Write(1, "kept\n");
    EXPECT_NE(slurp(dir / "L20170425.log").find("kept"), std::string::npos);
}

} // namespace
