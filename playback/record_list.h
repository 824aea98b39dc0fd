// The rows of the record list: the store's entries that pass the record
// type filter, newest first, each with its text (user text 6074) and its
// index in the store.
#pragma once

#include "playback/record_store.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pelorin {

// Selections of the record type box.
enum RecordFilter { kAllRecords = 0, kScheduleRecords = 1, kAlarmRecords = 2 };

struct RecordRow {
    std::string text;
    std::size_t storeIndex = 0;
};

// Newest first by start time; entries with the same start keep the
// store's order.
std::vector<RecordRow> RecordListRows(const std::vector<StoredRecord>& records, int filter);

std::string RecordRowText(const RecordTime& time);

} // namespace pelorin
