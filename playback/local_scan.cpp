/*
 * Maps the on-disk layout to records and back. LocalDayFolder names a day's folder, and
 * ScanLocalDayFolder keeps the entries that LocalRecordFromName accepts. LocalRecordPath rebuilds
 * a file path from a record's start time and mp4 flag. Error-code overloads turn filesystem
 * failures into LocalDay flags instead of exceptions.
 */
#include "playback/local_scan.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pelorin {

std::string LocalDayFolder(const std::string& recPath, const std::string& name, int year, int month,
                           int day) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
    std::string folder = recPath;
    // With name "cam1" on 2024-3-5, a recPath of "/rec" or "/rec/" gives "/rec/cam1/20240305". An
    // empty recPath makes the result start with '/'.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + name + "/" + date;
}

std::optional<StoredRecord> LocalRecordFromName(const std::string& fileName, int year, int month, int day) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string extension = fileName.substr(dot + 1);
    // The size check guards the six-digit read below; "123456.mp4" becomes 12:34:56.
    if ((extension != "avi" && extension != "mp4") || fileName.size() < 6) return std::nullopt;
    // Only the recorder's names: a name that does not start with six digits
    // would list a time no file has and play nothing.
    for (std::size_t i = 0; i < 6; ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return std::nullopt;
    const auto twoDigits = [&](std::size_t at) {
        return (fileName[at] - '0') * 10 + (fileName[at + 1] - '0');
    };
    StoredRecord record;
    record.event.start = {static_cast<uint16_t>(year),        static_cast<uint8_t>(month),
                          static_cast<uint8_t>(day),          0,
                          static_cast<uint8_t>(twoDigits(0)), static_cast<uint8_t>(twoDigits(2)),
                          static_cast<uint8_t>(twoDigits(4))};
    record.mp4 = extension == "mp4";
    return record;
}

LocalDay ScanLocalDayFolder(const std::string& folder, int year, int month, int day) {
    namespace fs = std::filesystem;
    LocalDay result;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        result.folderMissing = true;
        return result;
    }
    fs::directory_iterator it(folder, error);
    if (error) {
        result.unreadable = true;
        return result;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        // An iteration error stops the scan but keeps the records found so far.
        if (error) break;
        // symlink_status looks at the entry itself, so only real directories are skipped; links go
        // on to the name check.
        if (it->symlink_status(error).type() == fs::file_type::directory) continue;
        if (auto record = LocalRecordFromName(it->path().filename().string(), year, month, day))
            result.records.push_back(*record);
    }
    return result;
}

std::string LocalRecordPath(const std::string& recPath, const std::string& name, const StoredRecord& record) {
    const RecordTime& t = record.event.start;
    char file[32];
    // The leading '/' joins the file to the day folder: 12:34:56 as mp4 gives "/123456.mp4".
    std::snprintf(file, sizeof file, "/%02d%02d%02d.%s", t.hour, t.minute, t.second,
                  record.mp4 ? "mp4" : "avi");
    return LocalDayFolder(recPath, name, t.year, t.month, t.day) + file;
}

} // namespace pelorin
