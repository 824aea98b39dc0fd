#include "record/disk_space.h"

#include "app/diagnostics.h"
#include "record/open_segments.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace pelorin {
namespace {

// A real folder: symbolic links to folders do not count.
bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

// Names in a folder other than "." and "..", in byte order; false when
// the folder cannot be listed.
bool listNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Recordings are kept in folders named YYYYMMDD: other folders under a
// device folder are not the clean-up's to remove.
bool isDayName(const std::string& name) {
    return name.size() == 8 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

int32_t FreeMB(const char* path) {
    struct statvfs fs {};
    if (!path || ::statvfs(path, &fs) != 0) return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return int32_t(std::min<unsigned long long>(bytes / 1048576, INT32_MAX));
}

std::string OldestDayFolder(const std::string& recPath) {
    std::vector<std::string> devices;
    if (!listNames(recPath, devices)) return {};
    std::string mindata, delpath;
    for (const std::string& device : devices) {
        const std::string deviceFolder = join(recPath, device);
        if (device[0] == '.' || !isRealFolder(deviceFolder)) continue;
        std::vector<std::string> days;
        if (!listNames(deviceFolder, days)) continue;
        for (const std::string& day : days) {
            // Equal dates keep the first device listed; the others follow on
            // later checks.
            if (!isDayName(day) || (!mindata.empty() && day >= mindata)) continue;
            const std::string dayFolder = join(deviceFolder, day);
            if (!isRealFolder(dayFolder)) continue;
            mindata = day;
            delpath = dayFolder;
        }
    }
    return delpath;
}

int DoRemoveDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (!listNames(path, names)) return 0;
    OpenSegments& open = OpenSegments::instance();
    for (const std::string& name : names) {
        const std::string entry = join(path, name);
        if (isRealFolder(entry)) {
            DoRemoveDirectory(entry);
            continue;
        }
        // A link or a file: unlink removes the entry itself, never what a
        // link points to.
        std::lock_guard lock(open.lock());
        if (!open.contains(entry)) ::unlink(entry.c_str());
    }
    std::lock_guard lock(open.lock());
    return ::rmdir(path.c_str()) == 0 ? 1 : 0;
}

void CheckDisk(const std::string& recPath, const FreeSpaceProbe& freeMB) {
    if (recPath.empty() || recPath[0] != '/') return;
    const int32_t mb = freeMB(recPath.c_str());
    WriteLog("CheckDisk(%c) diskspsce=%d M  \n", recPath[0], mb);
    if (mb == -1 || mb >= kMinFreeMB) return;
    struct stat st {};
    if (::stat(recPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::string delpath = OldestDayFolder(recPath);
    if (delpath.empty()) return;
    WriteLog("DoRemoveDirectory  %s  \n", delpath.c_str());
    DoRemoveDirectory(delpath);
}

} // namespace pelorin
