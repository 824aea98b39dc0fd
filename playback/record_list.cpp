/*
 * Turns stored records into list rows: filtered by event type, sorted newest first, each start
 * time formatted. A row keeps its record's index in the input vector.
 */
#include "playback/record_list.h"

#include "app/strings.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace pelorin {
namespace {

constexpr int kRowFormat = 6074;

bool passes(const RecordEvent& event, int filter) {
    switch (filter) {
    case kScheduleRecords:
        return event.eventType == 0;
    case kAlarmRecords:
        return event.eventType == 1;
    default:
        // Any other filter value keeps every record.
        return true;
    }
}

auto timeKey(const RecordTime& t) {
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

} // namespace

std::string RecordRowText(const RecordTime& t) {
    char text[96];
    // The loaded format must take six integers: year, month, day, hour, minute, second.
    std::snprintf(text, sizeof text, LoadString(kRowFormat), t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::vector<RecordRow> RecordListRows(const std::vector<StoredRecord>& records, int filter) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (passes(records[i].event, filter)) order.push_back(i);
    // Comparing b before a sorts newest first. stable_sort keeps equal times in input order, so
    // starts of 10:00, 09:00 and 10:00 give indices 0, 2 and 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return timeKey(records[b].event.start) < timeKey(records[a].event.start);
    });
    std::vector<RecordRow> rows;
    rows.reserve(order.size());
    for (std::size_t i : order)
        rows.push_back({RecordRowText(records[i].event.start), i});
    return rows;
}

} // namespace pelorin
