// The disk clean-up: once a minute, when the disk of the record folder has
// less than 2048 MiB free, the oldest day folder of all devices goes.
// One day folder per check; segments being written are never removed, and
// nothing outside the record folder is touched (symbolic links are removed
// as links, never followed).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pelorin {

constexpr int32_t kMinFreeMB = 2048;

// Free space of the file system holding `path` in MiB, -1 when unknown.
int32_t FreeMB(const char* path);

using FreeSpaceProbe = std::function<int32_t(const char* path)>;

// One check of the record folder `recPath`.
void CheckDisk(const std::string& recPath, const FreeSpaceProbe& freeMB = FreeMB);

// The day folder CheckDisk would remove now, "" when none.
std::string OldestDayFolder(const std::string& recPath);

// Removes a folder with everything in it, except segments being written:
// 1 when the folder itself went, 0 otherwise.
int DoRemoveDirectory(const std::string& path);

} // namespace pelorin
