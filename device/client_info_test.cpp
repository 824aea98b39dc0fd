/*
 * Tests ClientInfo against real list files in a temporary folder per test, with HOME and the XDG
 * folders pointed there. Helper functions build list files byte by byte as another writer could,
 * and each test then loads, edits, deletes or saves and compares the resulting store or file. The
 * cases cover size and settings rules, damaged files kept aside, byte-exact saving, growth, text
 * cutting, refused deletes, failed saves, and records shared with worker threads. Recorded prompts
 * take the place of message boxes so their text can be checked.
 */
#include "app/strings.h"
#include "device/client_info.h"
#include "device/device_list_file.h"
#include "device/user_prompts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorin;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: v = 0x01020304 gives the bytes 04 03 02 01 at `at` onwards.
void put32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// No terminator is copied; the text ends because the buffer was zero-filled by makeFile.
void putText(Bytes& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// A device list file as another program could have written it.
Bytes makeFile(const char* recPath, int32_t recDuration, std::size_t devices, std::size_t extra = 0) {
    // Every byte not set below stays zero, so the header and each device record start empty;
    // `extra` adds a tail too short for another record.
    Bytes b(kListPrefixSize + devices * kDeviceRecordSize + extra, 0);
    // 1024 and 1152 are the offsets where this test places the record folder and the duration in
    // the prefix.
    putText(b, 1024, recPath);
    put32(b, 1152, uint32_t(recDuration));
    return b;
}

void putDevice(Bytes& b, std::size_t index, const char* uid, const char* name, const char* password,
               uint8_t devType = 0) {
    // Device `index` starts right after the prefix: index 2 is at kListPrefixSize + 2 *
    // kDeviceRecordSize.
    const std::size_t at = kListPrefixSize + index * kDeviceRecordSize;
    putText(b, at + rec::uid, uid);
    putText(b, at + rec::name, name);
    putText(b, at + rec::password, password);
    b[at + rec::devType] = devType;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the array must be writable and fresh for each
        // test.
        char pattern[] = "/tmp/pelorin-store-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        // HOME is the test root, so the default record folder is <root>/PelRec.
        setenv("HOME", m_root.c_str(), 1);
        fs::create_directories(m_root / "config" / "Pelorin");
        // Drops prompts recorded by earlier tests so each test sees only its own.
        TakeRecordedPrompts();
    }
    // remove_all also deletes kept damaged files and leftover temporary files.
    void TearDown() override { fs::remove_all(m_root); }

    // The path the store is expected to use once XDG_CONFIG_HOME points at <root>/config.
    fs::path listFile() const { return m_root / "config" / "Pelorin" / "clientinfo"; }
    void writeList(const Bytes& bytes) const {
        std::ofstream out(listFile(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes readList() const {
        std::ifstream in(listFile(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_root;
};

} // namespace

TEST_F(StoreTest, LoadRulesForFileSizeAndSettings) {
    const std::string home = m_root.string() + "/PelRec";
    struct Case {
        const char* what;
        Bytes file;
        bool present;
        int devices;
        std::string recPath;
        int32_t recDuration;
    } cases[] = {
        {"no file", {}, false, 0, home, 1800},
        {"empty file", {}, true, 0, home, 1800},
        {"3071 bytes", Bytes(3071, 'x'), true, 0, home, 1800},
        {"exactly 3072: settings, no device", makeFile("/data/rec", 600, 0), true, 0, "/data/rec", 600},
        {"two devices", makeFile("/data/rec", 60, 2), true, 2, "/data/rec", 60},
        {"3 records + 10 bytes: the whole records", makeFile("/data/rec", 3600, 3, 10), true, 3, "/data/rec",
         3600},
        {"duration 59 too short", makeFile("/data/rec", 59, 0), true, 0, "/data/rec", 1800},
        {"duration 3601 too long", makeFile("/data/rec", 3601, 0), true, 0, "/data/rec", 1800},
        {"negative duration", makeFile("/data/rec", -5, 1), true, 1, "/data/rec", 1800},
        {"empty record folder", makeFile("", 900, 1), true, 1, home, 900},
    };
    for (const Case& c : cases) {
        fs::remove(listFile());
        if (c.present) writeList(c.file);
        // A fresh store for each case, so nothing from the previous load carries over.
        ClientInfo store;
        store.initConfig();
        EXPECT_EQ(store.devCount(), c.devices) << c.what;
        EXPECT_EQ(store.recPath(), c.recPath) << c.what;
        EXPECT_EQ(store.recDuration(), c.recDuration) << c.what;
        EXPECT_EQ(store.jumpIndex, -1) << c.what;
    }
}

// A list that was not taken whole (a cut write, a failed copy, a file far too
// big) is moved aside before any save can replace it, the whole records it
// holds are loaded, and the user is told once which file keeps it.
TEST_F(StoreTest, DamagedListIsKeptAsideAndItsWholeRecordsLoaded) {
    Bytes cut = makeFile("/data/rec", 600, 3);
    putDevice(cut, 0, "AIXX-000001-ABCDE", "hall", "pw0");
    putDevice(cut, 1, "AIXX-000002-ABCDE", "yard", "pw1");
    putDevice(cut, 2, "AIXX-000003-ABCDE", "gate", "pw2");
    // Three records minus 100 bytes leaves two whole records and a broken third.
    cut.resize(cut.size() - 100); // the tail of the last record is lost
    Bytes tooLarge = makeFile("/data/rec", 600, 1);
    putDevice(tooLarge, 0, "AIXX-000001-ABCDE", "hall", "pw0");
    // One byte over the limit makes the read refuse the file, so no device is loaded even though
    // it is kept aside.
    tooLarge.resize(kMaxListFileSize + 1);
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> uids;
    } cases[] = {
        {"cut inside the third record", cut, {"AIXX-000001-ABCDE", "AIXX-000002-ABCDE"}},
        {"cut inside the settings", Bytes(cut.begin(), cut.begin() + 2000), {}},
        {"empty", Bytes(), {}},
        {"beyond the size limit", tooLarge, {}},
    };
    for (const Case& c : cases) {
        // Clears the folder, including kept files from earlier cases, so each kept name is checked
        // alone.
        for (const auto& entry : fs::directory_iterator(listFile().parent_path()))
            fs::remove(entry.path());
        writeList(c.file);
        ClientInfo store;
        store.initConfig();
        ASSERT_EQ(store.devCount(), int(c.uids.size())) << c.what;
        for (std::size_t i = 0; i < c.uids.size(); ++i)
            EXPECT_EQ(store.device(int(i))->uid(), c.uids[i]) << c.what;

        const std::string kept = store.takeKeptDamagedFile();
        ASSERT_FALSE(kept.empty()) << c.what;
        // The second take must return "", proving the path is handed out only once.
        EXPECT_EQ(store.takeKeptDamagedFile(), "") << c.what << ": the user is told once";
        EXPECT_EQ(fs::path(kept).parent_path(), listFile().parent_path()) << c.what;
        EXPECT_EQ(fs::path(kept).filename().string().rfind("clientinfo.damaged-", 0), 0u) << kept;
        std::ifstream in(kept, std::ios::binary);
        EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), {}) == c.file)
            << c.what << ": kept byte for byte";

        store.saveConfig();
        // The save writes the prefix plus only the records that were loaded; for the empty and
        // oversized cases that is the prefix with default settings.
        EXPECT_EQ(readList().size(), kListPrefixSize + c.uids.size() * kDeviceRecordSize) << c.what;
        EXPECT_TRUE(fs::exists(kept)) << c.what << ": the save leaves the kept file alone";
    }
}

TEST_F(StoreTest, WholeListIsNotKeptAside) {
    writeList(makeFile("/data/rec", 600, 2));
    ClientInfo store;
    store.initConfig();
    EXPECT_EQ(store.takeKeptDamagedFile(), "");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(listFile().parent_path()))
        ++files;
    // Only clientinfo itself is in the folder: no kept copy and no temporary file.
    EXPECT_EQ(files, 1);
}

TEST_F(StoreTest, UnreadableListLeavesDefaults) {
    // A folder at the list path opens but is not a regular file, so it is treated as missing and
    // nothing is moved.
    fs::create_directories(listFile()); // a folder where the file should be
    ClientInfo store;
    store.initConfig();
    EXPECT_EQ(store.devCount(), 0);
    EXPECT_EQ(store.recDuration(), 1800);
}

TEST_F(StoreTest, LoadResetsRunTimeFieldsAndDerivesDevType) {
    Bytes file = makeFile("/rec", 1800, 4);
    putDevice(file, 0, "AIXX-000001-ABCDE", "hall", "pw0", 1);
    putDevice(file, 1, "MAXX-000002-ABCDE", "yard", "pw1", 0);
    putDevice(file, 2, "XYXX-000003-ABCDE", "gate", "pw2", 7);
    putDevice(file, 3, "XYXX-000004-ABCDE", "roof", "pw3", 0);
    // Run-time garbage from the writer: all of it is reset at load.
    std::memset(file.data() + kListPrefixSize + rec::session, 0x5A, rec::devType - rec::session);
    writeList(file);

    ClientInfo store;
    store.initConfig();
    ASSERT_EQ(store.devCount(), 4);
    // For the AIXX and MAXX uids the expected type differs from the stored byte, for the XYXX uids
    // it equals it.
    const int8_t devTypes[] = {0, 1, 7, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store.device(i)->devType, devTypes[i]) << i;
    const DevicePtr d = store.device(0);
    EXPECT_EQ(d->uid(), "AIXX-000001-ABCDE");
    EXPECT_EQ(d->name(), "hall");
    EXPECT_EQ(d->password(), "pw0");
    EXPECT_EQ(d->session, -1);
    EXPECT_EQ(d->loginResult, -1);
    EXPECT_EQ(d->player, -1);
    EXPECT_EQ(d->paneIndex, -1);
    EXPECT_EQ(d->retryCount, 255);
    EXPECT_EQ(d->tfCardState, -1);
    EXPECT_TRUE(d->liveStopped);
    EXPECT_FALSE(d->liveOn);
    EXPECT_FALSE(d->connecting);
    EXPECT_EQ(d->streamQuality, 2);
    EXPECT_EQ(d->treeIcon, 1);
    // Four loaded records plus the step of 100.
    EXPECT_EQ(store.devCapacity(), 104);
}

TEST_F(StoreTest, SaveWritesExactBytesAndKeepsWhatItDoesNotInterpret) {
    Bytes file = makeFile("/srv/recordings", 1200, 2);
    // uint8_t wraps i * 7, so every header byte is set to a known value the save must reproduce.
    for (std::size_t i = 0; i < kHeaderSize; ++i) file[i] = uint8_t(i * 7); // header kept as read
    file[1024 + 500] = 0xEE;                                                // unused settings byte kept
    putDevice(file, 0, "AIXX-000001-ABCDE", "hall", "pw0");
    putDevice(file, 1, "XYXX-000002-ABCDE", "gate", "secret", 9);
    const std::size_t second = kListPrefixSize + kDeviceRecordSize;
    file[second + rec::unused169] = 0x42;
    for (std::size_t i = rec::unusedTail; i < kDeviceRecordSize; ++i) file[second + i] = uint8_t(i);
    // Unlike the other unused bytes, this one is expected back as zero.
    file[second + rec::unused162] = 0x99; // cleared at load
    writeList(file);

    ClientInfo store;
    store.initConfig();
    store.saveConfig();

    // Expected: the same bytes, with every run-time field at its reset value.
    Bytes expected = file;
    // Both records are reset the same way, at their own start offsets.
    for (std::size_t at : {kListPrefixSize, second}) {
        put32(expected, at + rec::session, uint32_t(-1));
        put32(expected, at + rec::loginResult, uint32_t(-1));
        put32(expected, at + rec::player, uint32_t(-1));
        put32(expected, at + rec::tfCardState, uint32_t(-1));
        put32(expected, at + rec::motionSensitivity, uint32_t(-1));
        put32(expected, at + rec::recordMode, uint32_t(-1));
        // paneIndex is two bytes, so -1 is written as FF FF.
        expected[at + rec::paneIndex] = expected[at + rec::paneIndex + 1] = 0xFF;
        expected[at + rec::retryCount] = 255;
        expected[at + rec::liveStopped] = 1;
        expected[at + rec::streamQuality] = 2;
        expected[at + rec::treeIcon] = 1;
        expected[at + rec::unused162] = 0;
    }
    EXPECT_EQ(readList(), expected);
}

TEST_F(StoreTest, AddEditAndGrow) {
    ClientInfo store;
    store.initConfig();
    ASSERT_EQ(store.addDev(MakeIdentity("AIXX-000001-ABCDE", "hall", "pw")), 0);
    // The first device added to an empty list is at index 0, and jumpIndex points at it.
    EXPECT_EQ(store.jumpIndex, 0);
    const DevicePtr first = store.device(0);

    // Same uid: only the name and the password change; the count stays.
    ASSERT_EQ(store.addDev(MakeIdentity("AIXX-000001-ABCDE", "front hall", "new")), 0);
    EXPECT_EQ(store.devCount(), 1);
    // Editing returns the same shared record, not a replacement.
    EXPECT_EQ(store.device(0), first);
    EXPECT_EQ(first->name(), "front hall");
    EXPECT_EQ(first->password(), "new");

    // A uid that differs only in case is another device.
    store.addDev(MakeIdentity("aixx-000001-abcde", "lower", "pw"));
    EXPECT_EQ(store.devCount(), 2);

    // 99 more devices bring the count to 101, past the first capacity step of 100.
    for (int i = 2; i < 101; ++i) {
        const std::string uid = "MAXX-" + std::to_string(100000 + i);
        store.addDev(MakeIdentity(uid.c_str(), "cam", "pw"));
    }
    EXPECT_EQ(store.devCount(), 101);
    EXPECT_GE(store.devCapacity(), 101);
    EXPECT_EQ(store.device(0), first); // records keep their place when the list grows
    EXPECT_EQ(store.device(100)->devType, 1);
    EXPECT_EQ(store.device(100)->retryCount, 255); // connected on the supervisor's next visit
    // Each addDev saves, so the file already holds all 101 records.
    EXPECT_EQ(readList().size(), kListPrefixSize + 101 * kDeviceRecordSize);
}

TEST_F(StoreTest, LongTextsAreCutToTheirFields) {
    ClientInfo store;
    store.initConfig();
    const std::string longUid(40, 'U'), longName(50, 'N'), longPassword(20, 'P');
    DeviceIdentity id;
    // Fills the whole struct with 'Z' so no field has a terminator and every read must stop at the
    // field width.
    std::memset(static_cast<void*>(&id), 'Z', sizeof id); // no terminator anywhere
    std::memcpy(id.uid, longUid.data(), sizeof id.uid);
    std::memcpy(id.name, longName.data(), sizeof id.name);
    std::memcpy(id.password, longPassword.data(), sizeof id.password);
    store.addDev(id);
    const DevicePtr d = store.device(0);
    // The field keeps 31 characters, leaving room for the terminator checked in the saved file
    // below.
    EXPECT_EQ(d->uid(), std::string(31, 'U'));
    EXPECT_EQ(d->name(), std::string(31, 'N'));
    EXPECT_EQ(d->password(), std::string(15, 'P'));
    EXPECT_EQ(d->newPassword(), "");
    const Bytes file = readList();
    // The saved uid field has a zero right after its 31 characters.
    EXPECT_EQ(file[kListPrefixSize + rec::uid + 31], 0);
    EXPECT_EQ(file[kListPrefixSize + rec::password + 15], 0);
}

TEST_F(StoreTest, DeleteShiftsLaterDevicesAndSaves) {
    ClientInfo store;
    store.initConfig();
    for (int i = 0; i < 5; ++i) {
        const std::string uid = "AIXX-00000" + std::to_string(i);
        store.addDev(MakeIdentity(uid.c_str(), ("cam" + std::to_string(i)).c_str(), "pw"));
    }
    // Shared references taken before the delete stay valid after it.
    const DevicePtr victim = store.device(2);
    const DevicePtr third = store.device(3);
    EXPECT_EQ(store.delDev(2), 0);
    EXPECT_EQ(store.devCount(), 4);
    EXPECT_TRUE(victim->removed);
    // The device after the deleted one moves down from index 3 to 2.
    EXPECT_EQ(store.device(2), third);
    EXPECT_EQ(store.device(3)->name(), "cam4");
    EXPECT_EQ(store.indexOf(victim.get()), -1);
    EXPECT_EQ(store.indexOf(third.get()), 2);
    EXPECT_EQ(readList().size(), kListPrefixSize + 4 * kDeviceRecordSize);

    // Out of range: nothing happens.
    EXPECT_EQ(store.delDev(-1), 0);
    EXPECT_EQ(store.delDev(4), 0);
    EXPECT_EQ(store.devCount(), 4);
    // Out-of-range deletes show no message box.
    EXPECT_TRUE(TakeRecordedPrompts().empty());
}

TEST_F(StoreTest, DeletingALiveDeviceIsRefused) {
    ClientInfo store;
    store.initConfig();
    store.addDev(MakeIdentity("AIXX-000001", "hall", "pw"));
    // liveOn is set directly to stand for a running live stream.
    store.device(0)->liveOn = true;
    EXPECT_EQ(store.delDev(0), -1);
    EXPECT_EQ(store.devCount(), 1);
    const auto prompts = TakeRecordedPrompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, "WARN");
    // The message shown is the text of string 6102 in the current language.
    EXPECT_EQ(prompts[0].text, LoadString(6102));
    EXPECT_STREQ(LoadString(6102, UiLanguage::English), "camera is  living,please stop");
}

TEST_F(StoreTest, FailedSaveKeepsThePreviousList) {
    ClientInfo store;
    store.initConfig();
    store.addDev(MakeIdentity("AIXX-000001", "hall", "pw"));
    const Bytes before = readList();
    // The temporary file cannot be created: the old list must survive.
    fs::create_directories(listFile().string() + ".new");
    store.addDev(MakeIdentity("AIXX-000002", "yard", "pw"));
    // The file on disk still holds only the first device.
    EXPECT_EQ(readList(), before);
    fs::remove_all(listFile().string() + ".new");
    store.saveConfig();
    // The device added during the failed save is still in memory, so the next save writes both.
    EXPECT_EQ(readList().size(), kListPrefixSize + 2 * kDeviceRecordSize);
}

// Workers hold records while the GUI thread adds and deletes: every record a
// worker holds stays valid, and deleted ones are marked.
TEST_F(StoreTest, RecordsStayValidWhileTheListChanges) {
    ClientInfo store;
    store.initConfig();
    for (int i = 0; i < 8; ++i)
        store.addDev(MakeIdentity(("AIXX-" + std::to_string(i)).c_str(), "cam", "pw"));
    std::atomic<bool> stop{false};
    std::atomic<long> touched{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            while (!stop) {
                // devCount and device are separate calls, so the list can shrink between them and
                // device returns null, which is skipped.
                for (int j = 0; j < store.devCount(); ++j) {
                    const DevicePtr d = store.device(j);
                    if (!d || d->removed) continue;
                    d->frameCount.fetch_add(1);
                    d->retryCount = int16_t(d->retryCount + 1);
                    touched += d->uid().size() > 0;
                }
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        store.addDev(MakeIdentity(("MAXX-" + std::to_string(round)).c_str(), "new", "pw"));
        // After the add the count is 9, so the index is always in range; each round adds one and
        // deletes one, ending at 8.
        store.delDev(round % store.devCount());
    }
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(store.devCount(), 8);
    EXPECT_GT(touched.load(), 0);
}

// A recording live receive thread holds a record's recorderLock while it asks
// the store for the record folder and segment length; adding a device must not
// take a record's lock under the list lock, or the two orders can deadlock.
// ThreadSanitizer reports the inversion as soon as both orders have been seen.
TEST_F(StoreTest, AddingADeviceTakesNoRecordLockUnderTheListLock) {
    ClientInfo store;
    store.initConfig();
    store.addDev(MakeIdentity("AIXX-000001", "hall", "pw"));
    const DevicePtr dev = store.device(0);
    ASSERT_TRUE(dev);
    std::thread recording([&] {
        // Takes the record lock first and the list lock inside recPath and recDuration, the order
        // a recording thread uses.
        std::lock_guard lock(dev->recorderLock);
        EXPECT_FALSE(store.recPath().empty());
        EXPECT_GT(store.recDuration(), 0);
    });
    recording.join();
    // Under ThreadSanitizer, any record lock taken under the list lock here would be reported as
    // an order inversion.
    store.addDev(MakeIdentity("AIXX-000002", "yard", "pw"));
    EXPECT_EQ(store.devCount(), 2);
}
