// The record search and list without widgets: request and reply bytes, the
// six-step state with damaged and hostile replies, the list's filters and
// order, and the local folder rules.
#include "app/strings.h"
#include "device/little_endian.h"
#include "playback/local_scan.h"
#include "playback/record_list.h"
#include "playback/remote_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;

namespace {

// Builds a reply with a zeroed kSearchReplyHeadSize head, total at offset 4 and count at offset 8,
// then each event's encoded time with type and status at bytes 8 and 9. total and count are set
// apart from entries.size(), so replies can state counts they do not carry; extra appends zero
// bytes.
std::vector<uint8_t> searchReply(uint32_t total, uint32_t count, const std::vector<RecordEvent>& entries,
                                 std::size_t extra = 0) {
    std::vector<uint8_t> out(kSearchReplyHeadSize + kRecordEventSize * entries.size() + extra, 0);
    PutLE<uint32_t>(out.data() + 4, total);
    PutLE<uint32_t>(out.data() + 8, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint8_t* at = out.data() + kSearchReplyHeadSize + kRecordEventSize * i;
        EncodeRecordTime(entries[i].start, at);
        at[8] = entries[i].eventType;
        at[9] = entries[i].status;
    }
    return out;
}

// Every event falls on 2026-12-12, and the fourth time field is left 0.
RecordEvent event(int hour, int minute, int second, uint8_t type = 0, uint8_t status = 0) {
    return {{2026, 12, 12, 0, uint8_t(hour), uint8_t(minute), uint8_t(second)}, type, status};
}

} // namespace

// Each of the six steps asks for a four-hour window of one date, from hour 4*s to hour 4*s+3 at
// 59:59. Step 0 covers 00:00:00 to 03:59:59, and step 5 ends at 23:59:59.
TEST(RecordWire, SearchRequestCoversStepWindow) {
    for (int step = 0; step < kSearchSteps; ++step) {
        const auto bytes = EncodeSearchRequest(2020, 1, 2, step);
        const std::array<uint8_t, 24> want = {0,    0,
                                              0,    0,
                                              0xE4, 0x07,
                                              1,    2,
                                              0,    uint8_t(4 * step),
                                              0,    0,
                                              0xE4, 0x07,
                                              1,    2,
                                              0,    uint8_t(4 * step + 3),
                                              59,   59,
                                              0,    0,
                                              0,    0};
        EXPECT_EQ(bytes, want) << "step " << step;
    }
}

// Only seek passes its param on; start sends 0 in place of 99. Fast and slow send zeros where the
// record's type and status would go, while every other command carries them.
TEST(RecordWire, PlaybackControlBytesPerCommand) {
    const RecordEvent r = event(8, 30, 15, 1, 7);
    struct Case {
        uint32_t command, param;
        uint8_t wantParam, wantType, wantStatus;
    } cases[] = {
        {PB_START, 99, 0, 1, 7}, {PB_PAUSE, 0, 0, 1, 7}, {PB_STOP, 0, 0, 1, 7},
        {PB_FAST, 0, 0, 0, 0},   {PB_SLOW, 0, 0, 0, 0},  {PB_SEEK, 120, 120, 1, 7},
    };
    for (const Case& c : cases) {
        const auto b = EncodePlaybackControl(c.command, c.param, r);
        EXPECT_EQ(GetLE<uint32_t>(b.data()), 0u);
        EXPECT_EQ(GetLE<uint32_t>(b.data() + 4), c.command);
        EXPECT_EQ(GetLE<uint32_t>(b.data() + 8), c.wantParam) << c.command;
        // The record's start time follows at byte 12 in the order of the RecordEvent start fields,
        // with the year in two little-endian bytes.
        const std::array<uint8_t, 8> time = {0xEA, 0x07, 12, 12, 0, 8, 30, 15};
        EXPECT_TRUE(std::equal(time.begin(), time.end(), b.begin() + 12)) << c.command;
        EXPECT_EQ(b[20], c.wantType) << c.command;
        EXPECT_EQ(b[21], c.wantStatus) << c.command;
        EXPECT_EQ(b[22] | b[23], 0);
    }
}

TEST(RecordWire, RepliesAndFramesOfAnyShape) {
    // The 16-byte head alone is rejected. 28 bytes, head plus room for one entry, decodes with
    // count 0 to no entries.
    EXPECT_FALSE(DecodeSearchReply(searchReply(0, 0, {}).data(), 16)) << "shorter than head and one entry";
    const auto empty = DecodeSearchReply(searchReply(0, 0, {}, 12).data(), 28);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    // A count whose size wraps in 32 bits must not pass as fitting.
    const auto huge = searchReply(0xFFFFFFFF, 0x15555556, {event(1, 0, 0)});
    // With 12-byte entries, 0x15555556 entries come to 2^32 + 8 bytes, only 8 in 32 bits. The
    // reply still decodes, but yields no entries.
    const auto hostile = DecodeSearchReply(huge.data(), huge.size());
    ASSERT_TRUE(hostile);
    EXPECT_TRUE(hostile->entries.empty());

    uint8_t reply[10] = {16, 0, 0, 0, 0, 0, 0, 0, 0x8D, 0x0E};
    // The duration comes from the two bytes after the 8-byte head. It is read at 10 bytes, is 0 at
    // 8 bytes, and the reply is rejected below 8.
    EXPECT_EQ(DecodePlaybackReply(reply, 10)->duration, 3725);
    EXPECT_EQ(DecodePlaybackReply(reply, 8)->duration, 0);
    EXPECT_FALSE(DecodePlaybackReply(reply, 7));

    // avlen 4 at offset 4 fits a 20-byte block, while the same avlen in 19 bytes fails. An avlen
    // of 0xFFFFFFFF must be rejected rather than wrap.
    uint8_t frame[20] = {0, 0, 0, 0, 4, 0, 0, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(DecodeReplayFrame(frame, 20)->tts, 1000u);
    EXPECT_FALSE(DecodeReplayFrame(frame, 19)) << "avlen and block length disagree";
    PutLE<uint32_t>(frame + 4, 0xFFFFFFFF);
    EXPECT_FALSE(DecodeReplayFrame(frame, 20));
}

// Drives RemoteSearch by hand. Replies from device 0 go through onReply, and the test stands in
// for the timer by calling poll and stepSent with chosen times.
class SearchSteps : public ::testing::Test {
  protected:
    bool reply(const std::vector<uint8_t>& bytes, int device = 0) {
        return search.onReply(device, 0, dev, bytes.data(), uint32_t(bytes.size()));
    }
    RecordStore store;
    RemoteSearch search{store};
    DeviceRecord dev;
};

// Each reply advances the step. poll then tells whether to send the next step (after replies 1 to
// 5), which step is due, and after the sixth reply that the list is to be filled, with the search
// ended and the step back at 0.
TEST_F(SearchSteps, SixRepliesFillTheStoreAndEndTheSearch) {
    ASSERT_TRUE(search.begin(dev));
    EXPECT_FALSE(search.begin(dev)) << "a second search while one runs";
    const auto start = RemoteSearch::Clock::now();
    for (int step = 0; step < kSearchSteps; ++step) {
        const bool withEntries = step == 2;
        ASSERT_TRUE(reply(withEntries ? searchReply(2, 2, {event(8, 0, 0), event(9, 0, 0, 1)})
                                      : searchReply(0, 0, {}, 12)));
        const RemoteSearch::Due due = search.poll(dev, start);
        EXPECT_EQ(due.sendStep, step < 5);
        EXPECT_EQ(due.step, step + 1 < 6 ? step + 1 : 0);
        EXPECT_EQ(due.fillList, step == 5);
        search.stepSent(start);
    }
    EXPECT_FALSE(search.searching());
    const auto records = store.snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].event.start.hour, 9) << "a reply's entries are stored last first";
}

// Replies from another device or of bare head size do not count, and searchStep stays 0.
TEST_F(SearchSteps, RepliesThatDoNotCount) {
    search.begin(dev);
    EXPECT_FALSE(reply(searchReply(1, 1, {event(1, 0, 0)}), 1)) << "another device";
    EXPECT_FALSE(reply(searchReply(0, 0, {}))) << "16 bytes";
    EXPECT_EQ(dev.searchStep, 0);
    // Too short for its count: the step counts, nothing is stored.
    EXPECT_TRUE(reply(searchReply(5, 5, {event(1, 0, 0)})));
    EXPECT_EQ(dev.searchStep, 1);
    EXPECT_EQ(store.count(), 0u);
    // Capacity follows the reply's total of 5, although nothing fitting was carried.
    EXPECT_EQ(store.capacity(), 5u);
    search.cancel();
    // After cancel, even a well-formed reply is refused.
    EXPECT_FALSE(reply(searchReply(1, 1, {event(1, 0, 0)}))) << "no search running";
}

TEST_F(SearchSteps, StoreGrowsForSurplusAndIsCutAtItsBound) {
    search.begin(dev);
    // Reserves one slot but carries three: the store grows.
    ASSERT_TRUE(reply(searchReply(1, 3, {event(1, 0, 0), event(2, 0, 0), event(3, 0, 0)})));
    EXPECT_EQ(store.count(), 3u);
    // An absurd reservation is bounded, never allocated.
    ASSERT_TRUE(reply(searchReply(0xFFFFFFFF, 0, {}, 12)));
    EXPECT_LE(store.capacity(), RecordStore::kMostRecords);
    std::vector<RecordEvent> many(RecordStore::kMostRecords, event(4, 0, 0));
    ASSERT_TRUE(reply(searchReply(uint32_t(many.size()), uint32_t(many.size()), many)));
    // Three stored plus kMostRecords more still gives exactly kMostRecords, so the surplus is
    // dropped.
    EXPECT_EQ(store.count(), RecordStore::kMostRecords);

    // A local day with more files than the bound: cut likewise.
    RecordStore local;
    // assign returns how many records it dropped: kMostRecords + 5 in gives 5.
    EXPECT_EQ(local.assign(std::vector<StoredRecord>(RecordStore::kMostRecords + 5)), 5u);
    EXPECT_EQ(local.count(), RecordStore::kMostRecords);
}

// With a 200 ms wait, a poll 150 ms after sending is not a timeout. At 250 ms it is, and the
// search ends and asks for the list to be filled with whatever arrived.
TEST_F(SearchSteps, AStepWithoutReplyEndsAfterItsWait) {
    search.setStepWait(std::chrono::milliseconds(200));
    search.begin(dev);
    const auto sent = RemoteSearch::Clock::now();
    search.stepSent(sent);
    EXPECT_FALSE(search.poll(dev, sent + std::chrono::milliseconds(150)).timedOut);
    const RemoteSearch::Due due = search.poll(dev, sent + std::chrono::milliseconds(250));
    EXPECT_TRUE(due.timedOut);
    EXPECT_TRUE(due.fillList);
    EXPECT_EQ(due.step, 0);
    EXPECT_FALSE(search.searching());
}

// Type 0 passes the schedule filter and type 1 the alarm filter. Rows run newest first, so 21:00,
// 14:03:10, 09:00, 08:12:30 and 01:00 give store indices 4, 1, 0, 3, 2.
TEST(RecordList, FiltersAndNewestFirst) {
    setUiLanguage(UiLanguage::English);
    std::vector<StoredRecord> records = {{event(9, 0, 0, 0)},
                                         {event(14, 3, 10, 1)},
                                         {event(1, 0, 0, 0)},
                                         {event(8, 12, 30, 1)},
                                         {event(21, 0, 0, 0)}};
    struct Case {
        int filter;
        std::vector<std::size_t> indices;
    } cases[] = {{kAllRecords, {4, 1, 0, 3, 2}}, {kScheduleRecords, {4, 0, 2}}, {kAlarmRecords, {1, 3}}};
    for (const Case& c : cases) {
        std::vector<std::size_t> got;
        for (const RecordRow& row : RecordListRows(records, c.filter))
            got.push_back(row.storeIndex);
        EXPECT_EQ(got, c.indices) << "filter " << c.filter;
    }
    EXPECT_EQ(RecordListRows(records, kAllRecords)[1].text, "2026/12/12 14:03:10");
    setUiLanguage(UiLanguage::Chinese);
    EXPECT_EQ(RecordRowText(event(8, 2, 5).start), "2026年12月12日 08:02:05");
    // English is restored so that tests run later see English strings.
    setUiLanguage(UiLanguage::English);
}

TEST(LocalFiles, NamesFoldersAndPaths) {
    struct Case {
        const char* name;
        bool taken;
        int hour, minute, second;
    } cases[] = {
        {"083015.avi", true, 8, 30, 15}, {"083015.AVI", false}, {"1.avi", false},   {"notes.txt", false},
        {"120000.mp4", true, 12, 0, 0},  {"235959", false},     {"a.b.avi", false}, {"08a015.avi", false},
        {"000001.x.avi", true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const auto r = LocalRecordFromName(c.name, 2020, 1, 2);
        ASSERT_EQ(bool(r), c.taken) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->event.start.hour, c.hour) << c.name;
        EXPECT_EQ(r->event.start.minute, c.minute) << c.name;
        EXPECT_EQ(r->event.start.second, c.second) << c.name;
        EXPECT_EQ(r->event.start.year, 2020);
    }
    EXPECT_EQ(LocalDayFolder("/rec", "door", 2020, 1, 2), "/rec/door/20200102");
    // A trailing slash on the root does not double the separator.
    EXPECT_EQ(LocalDayFolder("/rec/", "door", 2020, 1, 2), "/rec/door/20200102");
    // The second field set to true makes the path end in .mp4 instead of .avi.
    StoredRecord avi{event(8, 30, 15)}, mp4{event(8, 30, 15), true};
    avi.event.start = {2020, 1, 2, 0, 8, 30, 15};
    mp4.event.start = avi.event.start;
    EXPECT_EQ(LocalRecordPath("/PelRec", "door", avi), "/PelRec/door/20200102/083015.avi");
    EXPECT_EQ(LocalRecordPath("/PelRec/", "door", mp4), "/PelRec/door/20200102/083015.mp4");

    char pattern[] = "/tmp/pelorin-scan-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const auto folder = root / "door" / "20200102";
    std::filesystem::create_directories(folder / "123456.avi"); // a directory is never a recording
    for (const char* name : {"083015.avi", "083015.AVI", "1.avi", "notes.txt"})
        std::ofstream(folder / name) << "x";
    // Only 083015.avi survives the scan; the directory and the refused names are dropped.
    const LocalDay day = ScanLocalDayFolder(folder.string(), 2020, 1, 2);
    ASSERT_EQ(day.records.size(), 1u);
    EXPECT_EQ(day.records[0].event.start.hour, 8);
    // A day folder that does not exist is reported through folderMissing.
    EXPECT_TRUE(ScanLocalDayFolder((root / "door" / "20200103").string(), 2020, 1, 3).folderMissing);
    std::filesystem::remove_all(root);
}
