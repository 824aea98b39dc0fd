/*
 * Keeps the program's device list in memory and moves it to and from the list file. initConfig
 * reads the file with readListFile, lets ParseDeviceList split it, moves a file that was not taken
 * whole aside through keepDamaged, and swaps the decoded records in under m_lock. saveConfig
 * snapshots the list under m_lock and writes it with writeFileAtomically outside it. addDev and
 * delDev change the list under m_lock, then do logins, teardown, message boxes and the save after
 * releasing it. The getters and setRecordSettings each take m_lock for their whole body, so none
 * of them may be called while it is held.
 */
#include "device/client_info.h"

#include "app/diagnostics.h"
#include "app/paths.h"
#include "app/strings.h"
#include "device/command_sender.h"
#include "device/page_hooks.h"
#include "device/user_prompts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelorin {
namespace {

// String id passed to LoadString for the warning shown when delDev refuses a device whose live
// video is on.
constexpr int kStringDeleteWhileLive = 6102;

// Used when the settings hold no record folder: an unset or empty HOME falls back to "/tmp", so
// the result is never a bare "/PelRec".
std::string defaultRecPath() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/PelRec";
}

enum class ListRead { Missing, Whole, Damaged };

// Reads the list file: Whole when every byte of a regular file of at most
// kMaxListFileSize bytes was read; Damaged when a file is there but could not
// be taken whole (`bytes` then holds what could be read, nothing when the
// file is too large). Log lines say which.
ListRead readListFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    WriteLog("initConfig CreateFile =%s\n", path.c_str());
    // Only a file that does not exist counts as Missing; any other open error is Damaged, which
    // makes initConfig try to move it aside.
    if (fd < 0) return errno == ENOENT ? ListRead::Missing : ListRead::Damaged;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder or other non-regular file at the path, or a failed fstat, is treated as no list
        // at all: nothing is parsed and nothing is moved aside.
        return ListRead::Missing;
    }
    WriteLog("GetFileSize =%d\n", static_cast<int>(st.st_size));
    // The size is checked before any allocation, so an oversized file never gets a buffer; `bytes`
    // keeps whatever it held before, which is empty for the caller in initConfig.
    if (static_cast<std::size_t>(st.st_size) > kMaxListFileSize) {
        WriteLog("initConfig file too large, ignored\n");
        ::close(fd);
        return ListRead::Damaged;
    }
    bytes.assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read cut short by a signal is retried; end of file or any other error stops the loop
        // and leaves `done` short.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    WriteLog("ReadFile =%d\n", static_cast<int>(done));
    ::close(fd);
    // A file that shrank while it was being read ends here as Damaged, with `bytes` trimmed to
    // what actually arrived so the parser never sees the zero fill.
    if (done != bytes.size()) {
        bytes.resize(done);
        return ListRead::Damaged;
    }
    WriteLog("ReadFile sucess=%d\n", static_cast<int>(bytes.size()));
    return ListRead::Whole;
}

// Moves a list file that was not taken whole aside, beside it, under a name
// that says what it is and when it was found. Returns the new path, or ""
// when it could not be moved.
std::string keepDamagedFile(const std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp has the form YYYYMMDD-HHMMSS in local time, so the kept file is named like
    // clientinfo.damaged-YYYYMMDD-HHMMSS.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    // Up to 100 names are tried: the plain stamp first, then the stamp with "-1" to "-99", so two
    // damaged loads within the same second do not overwrite each other.
    for (int n = 0; n < 100; ++n) {
        const std::string kept = n == 0 ? base : base + "-" + std::to_string(n);
        struct stat st {};
        // lstat is used so a dangling symlink with the candidate name also counts as taken.
        if (::lstat(kept.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), kept.c_str()) == 0) return kept;
        // A failed rename is not retried under another name: the next name would fail the same
        // way, and "" tells keepDamaged to refuse saves.
        break;
    }
    return "";
}

// Writes `bytes` to `path` through a temporary file in the same folder that
// replaces the old file only once it is complete and on disk.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".new";
    // O_TRUNC clears a temporary file left by an earlier failed save; saveConfig holds m_saveLock
    // so two saves never write it at once.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    // fsync before rename: renaming a file whose data is not yet on disk could leave an empty or
    // short list after a crash.
    const bool complete = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the old list file is untouched and the partial temporary file is removed.
    if (!complete || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// `b` is a fixed-width field that need not be terminated; strnlen stops at `width`, so a full
// field compares as exactly `width` characters.
bool sameField(const std::string& a, const char* b, std::size_t width) {
    const std::string other(b, strnlen(b, width));
    return a == other;
}

} // namespace

ClientInfo& TheClientInfo() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static ClientInfo store;
    return store;
}

std::string DamagedListNotice(const std::string& keptFile) {
    const char* text = uiLanguage() == UiLanguage::Chinese
                           ? "设备列表文件已损坏，已读出其中完整的设备。原文件保存为：\n%s"
                           : "The device list file was damaged; the complete devices in it were loaded. "
                             "The file has been kept as:\n%s";
    // snprintf cuts an over-long path to fit the buffer instead of overflowing it.
    char message[kPathBufferSize + 256];
    std::snprintf(message, sizeof message, text, keptFile.c_str());
    return message;
}

std::string ClientInfo::filePath() const {
    char path[kPathBufferSize];
    FormatPath(path, "%s/clientinfo", configDir().c_str());
    return path;
}

void ClientInfo::applySettingDefaults() {
    if (m_settings.recPath[0] == '\0') CopyField(m_settings.recPath, defaultRecPath().c_str());
    // Bounds are inclusive: 60 and 3600 are kept, 59, 3601 and any negative value become 1800. The
    // caller must hold m_lock.
    if (m_settings.recDuration < kMinRecDuration || m_settings.recDuration > kMaxRecDuration) {
        m_settings.recDuration = kDefaultRecDuration;
    }
}

void ClientInfo::initConfig() {
    jumpIndex = -1;
    running = true;
    const std::string path = filePath();
    WriteLog("begin initConfig\n");

    {
        std::lock_guard lock(m_lock);
        // Cleared at the start of every load, so a later load of a whole file allows saving again.
        m_saveRefused = false;
    }
    std::vector<uint8_t> bytes;
    const ListRead read = readListFile(path, bytes);
    // A Missing file leaves the list, header and settings as they were; only the defaults below
    // run.
    if (read != ListRead::Missing) {
        const DeviceListContent content = ParseDeviceList(bytes.data(), bytes.size());
        // keepDamaged takes m_lock itself, so it must run before the lock below is taken; the
        // damaged bytes are still parsed so their whole records are loaded.
        if (read == ListRead::Damaged || !content.whole) keepDamaged(path);
        std::vector<DevicePtr> loaded;
        loaded.reserve(content.records.size());
        // Records are decoded and given their run-time state before the lock is taken, keeping the
        // list lock short.
        for (const auto& raw : content.records) {
            auto record = std::make_shared<DeviceRecord>();
            DecodeDeviceRecord(raw.data(), *record);
            initDevRuntime(*record);
            loaded.push_back(std::move(record));
        }
        WriteLog("begin free config resourc \n");
        std::lock_guard lock(m_lock);
        // Workers still holding old records see `removed` and let go of them once the new list is
        // in place.
        for (const DevicePtr& old : m_devices) old->removed = true;
        m_devices = std::move(loaded);
        // An empty list keeps capacity 0; four loaded devices give 104.
        m_capacity = m_devices.empty() ? 0 : m_devices.size() + kCapacityStep;
        // When the file was too short for its header and settings, the values already in memory
        // are kept.
        if (content.prefixTaken) {
            m_header = content.header;
            m_settings = content.settings;
        }
        WriteLog("end free config resourc \n");
    }
    // Defaults are applied whatever happened above: a list that could not be
    // read must not leave the record folder empty.
    {
        std::lock_guard lock(m_lock);
        applySettingDefaults();
    }
    WriteLog("end initConfig \n");
}

void ClientInfo::keepDamaged(const std::string& path) {
    const std::string kept = keepDamagedFile(path);
    std::lock_guard lock(m_lock);
    // errno still holds the failure from the rename or lstat in keepDamagedFile, since nothing
    // between them touches it.
    if (kept.empty()) {
        WriteLog("initConfig damaged list could not be kept aside (%s); it will not be saved over\n",
                 std::strerror(errno));
        m_saveRefused = true;
        return;
    }
    WriteLog("initConfig damaged list kept as %s\n", kept.c_str());
    m_keptDamagedFile = kept;
}

std::string ClientInfo::takeKeptDamagedFile() {
    std::lock_guard lock(m_lock);
    // std::exchange empties the member, so the path is handed out at most once per load.
    return std::exchange(m_keptDamagedFile, {});
}

void ClientInfo::saveConfig() {
    // Serialises whole saves so two threads never write the same temporary file.
    std::lock_guard saveLock(m_saveLock);
    std::vector<std::array<uint8_t, kDeviceRecordSize>> records;
    std::array<uint8_t, kHeaderSize> header;
    RecordSettings settings;
    {
        std::lock_guard lock(m_lock);
        header = m_header;
        settings = m_settings;
        records.reserve(m_devices.size());
        // Every record is encoded under the list lock, so the file reflects one consistent moment
        // even while other threads edit.
        for (const DevicePtr& record : m_devices) records.push_back(EncodeDeviceRecord(*record));
        // The refusal is checked after the snapshot but before any file is touched, so the damaged
        // file stays in place.
        if (m_saveRefused) {
            Trace("ClientInfo::saveConfig refused: the damaged list could not be kept aside\n");
            return;
        }
    }
    const std::string folder = configDir();
    // The config folder is created on demand because the first save can happen before it exists.
    MakeFolderChain(folder.c_str());
    if (!writeFileAtomically(filePath(), EncodeDeviceList(header, settings, records))) {
        Trace("ClientInfo::saveConfig failed: %s\n", std::strerror(errno));
    }
}

int ClientInfo::addDev(const DeviceIdentity& identity) {
    // The new record is made ready before the list lock is taken: a recording
    // thread holds a record's recorderLock while it asks for the settings, so
    // the list lock never wraps a record's own locks.
    auto record = std::make_shared<DeviceRecord>();
    record->setIdentity(MakeIdentity(FieldText(identity.uid).c_str(), FieldText(identity.name).c_str(),
                                     FieldText(identity.password).c_str()));
    initDevRuntime(*record);
    DevicePtr existing;
    {
        std::lock_guard lock(m_lock);
        // The uid is compared byte for byte, so a uid that differs only in letter case is a new
        // device.
        const std::string uid(identity.uid, strnlen(identity.uid, kUidSize));
        for (const DevicePtr& listed : m_devices) {
            if (listed->uid() == uid) {
                existing = listed;
                break;
            }
        }
        if (!existing) {
            // Capacity grows in steps of 100: from 0 to 100 on the first add, to 200 when the
            // 101st device arrives.
            if (m_devices.size() == m_capacity) m_capacity = m_devices.size() + kCapacityStep;
            m_devices.push_back(record);
            // jumpIndex is set only for a new device, never for an edit.
            jumpIndex = static_cast<int32_t>(m_devices.size() - 1);
        }
    }
    if (existing) {
        // A login is sent only when the password really changed; the name is always rewritten.
        if (!sameField(existing->password(), identity.password, kPasswordSize)) {
            existing->setPassword(FieldText(identity.password).c_str());
            sendLogin(*existing);
        }
        existing->setName(FieldText(identity.name).c_str());
        // saveConfig takes m_lock, so both save calls come after the lock scope has ended.
        saveConfig();
        Trace("Edit exist dev\n");
        return 0;
    }
    saveConfig();
    return 0;
}

int ClientInfo::delDev(int index) {
    // A stream that is starting (no reply yet) or has lost its session is
    // ended before the record goes, so no receive thread, player or caption
    // stays behind. A live stream is refused below, as before.
    if (const DevicePtr dev = device(index); dev && !dev->liveOn) {
        if (LivePageHooks* live = CurrentLivePageHooks()) live->CloseAV(index);
    }
    DevicePtr gone;
    {
        std::lock_guard lock(m_lock);
        // An index out of range is not an error: 0 is returned and nothing is saved.
        if (index < 0 || index >= static_cast<int>(m_devices.size())) return 0;
        // liveOn is checked again under the lock, since it may have changed after the check above.
        if (!m_devices[index]->liveOn) {
            gone = m_devices[index];
            m_devices.erase(m_devices.begin() + index);
            gone->removed = true;
        }
    }
    if (!gone) {
        ShowMessageBox(LoadString(kStringDeleteWhileLive), "WARN");
        return -1;
    }
    // Teardown runs after the record left the list and outside the lock, because session and
    // stream calls can block.
    closeSession(*gone);
    stopDevStreams(*gone);
    saveConfig();
    return 0;
}

int ClientInfo::devCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_devices.size());
}

int ClientInfo::devCapacity() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_capacity);
}

DevicePtr ClientInfo::device(int index) const {
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_devices.size())) return nullptr;
    return m_devices[index];
}

std::vector<DevicePtr> ClientInfo::devices() const {
    std::lock_guard lock(m_lock);
    return m_devices;
}

// Compares pointers, so the result follows the record through deletions of earlier devices.
int ClientInfo::indexOf(const DeviceRecord* record) const {
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].get() == record) return static_cast<int>(i);
    }
    return -1;
}

RecordSettings ClientInfo::settings() const {
    std::lock_guard lock(m_lock);
    return m_settings;
}

std::string ClientInfo::recPath() const {
    std::lock_guard lock(m_lock);
    return FieldText(m_settings.recPath);
}

int32_t ClientInfo::recDuration() const {
    std::lock_guard lock(m_lock);
    return m_settings.recDuration;
}

// No range check is made here; a duration outside 60..3600 is only corrected by the next
// initConfig.
void ClientInfo::setRecordSettings(const char* recPath, int32_t recDuration) {
    std::lock_guard lock(m_lock);
    CopyField(m_settings.recPath, recPath);
    m_settings.recDuration = recDuration;
}

std::array<uint8_t, kHeaderSize> ClientInfo::header() const {
    std::lock_guard lock(m_lock);
    return m_header;
}

} // namespace pelorin
