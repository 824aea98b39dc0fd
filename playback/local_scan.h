// The local side of the record list: the recorder's folder of one device
// and day, which files in it count as recordings, and the path that plays
// a listed one.
//
// Layout on disk: <record folder>/<device name>/YYYYMMDD/HHMMSS.avi (or
// .mp4), the file named by the recording's start time.
#pragma once

#include "playback/record_store.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// <recPath>/<name>/YYYYMMDD, with no second '/' after a recPath ending in one.
std::string LocalDayFolder(const std::string& recPath, const std::string& name, int year, int month, int day);

// A directory entry taken as a recording: extension exactly "avi" or "mp4"
// (after the last '.') and a name of at least six characters, whose first
// six are digits giving HHMMSS (ranges not checked). Nothing otherwise.
std::optional<StoredRecord> LocalRecordFromName(const std::string& fileName, int year, int month, int day);

struct LocalDay {
    bool folderMissing = false;
    bool unreadable = false;
    std::vector<StoredRecord> records; // in the folder's order
};
LocalDay ScanLocalDayFolder(const std::string& folder, int year, int month, int day);

// The file of a listed local recording: HHMMSS.avi, or .mp4 for an entry
// the scan found as an .mp4 file.
std::string LocalRecordPath(const std::string& recPath, const std::string& name, const StoredRecord& record);

} // namespace pelorin
