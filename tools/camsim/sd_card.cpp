/*
 * Holds and queries the simulated memory card's recordings and converts between time_t and
 * RecordTime in local time. compareRecordTime orders by year down to second, and search and find
 * use it for their windows and matches. Both return nothing while the card is absent.
 * defaultRecordings builds a fixed daily schedule for yesterday and today. parseRecording reads
 * one recording from a text spec.
 */
#include "sd_card.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace camsim {

int compareRecordTime(const RecordTime& a, const RecordTime& b) {
    auto key = [](const RecordTime& t) {
        // std::tie compares the fields in order, year most significant.
        return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
    };
    if (key(a) < key(b)) return -1;
    return key(b) < key(a) ? 1 : 0;
}

std::vector<Recording> SdCard::search(const RecordTime& from, const RecordTime& to, size_t limit) const {
    std::vector<Recording> found;
    if (!present) return found;
    for (const Recording& r : recordings)
        if (compareRecordTime(r.start, from) >= 0 && compareRecordTime(r.start, to) <= 0) found.push_back(r);
    std::sort(found.begin(), found.end(),
              [](const Recording& a, const Recording& b) { return compareRecordTime(a.start, b.start) < 0; });
    // The limit is applied after sorting, so the earliest recordings are the ones kept.
    if (found.size() > limit) found.resize(limit);
    return found;
}

std::optional<Recording> SdCard::find(const RecordTime& start) const {
    if (!present) return std::nullopt;
    for (const Recording& r : recordings)
        if (compareRecordTime(r.start, start) == 0) return r;
    return std::nullopt;
}

RecordTime recordTimeFromLocal(time_t t) {
    tm p{};
    localtime_r(&t, &p);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the field after day is left
    // 0.
    return RecordTime{uint16_t(p.tm_year + 1900), uint8_t(p.tm_mon + 1), uint8_t(p.tm_mday), 0,
                      uint8_t(p.tm_hour),         uint8_t(p.tm_min),     uint8_t(p.tm_sec)};
}

time_t localFromRecordTime(const RecordTime& t) {
    tm p{};
    p.tm_year = t.year - 1900;
    p.tm_mon = t.month - 1;
    p.tm_mday = t.day;
    p.tm_hour = t.hour;
    p.tm_min = t.minute;
    p.tm_sec = t.second;
    // -1 lets mktime work out daylight saving itself.
    p.tm_isdst = -1;
    return mktime(&p);
}

std::vector<Recording> defaultRecordings(time_t now) {
    struct Slot {
        int hour, minute, second, seconds, type;
    };
    // Each slot is hour, minute, second, length in seconds and event type (1 alarm), giving two
    // alarms a day.
    static const Slot kDay[] = {{1, 0, 0, 300, 0},   {5, 30, 0, 300, 0},  {8, 12, 30, 60, 1},
                                {9, 0, 0, 600, 0},   {13, 15, 0, 300, 0}, {14, 3, 10, 45, 1},
                                {17, 40, 0, 300, 0}, {21, 0, 0, 600, 0}};
    std::vector<Recording> out;
    // Yesterday comes first, so the output is in time order.
    for (int daysAgo = 1; daysAgo >= 0; --daysAgo) {
        RecordTime day = recordTimeFromLocal(now - time_t(daysAgo) * 86400);
        for (const Slot& s : kDay) {
            Recording r;
            r.start = day;
            r.start.hour = uint8_t(s.hour);
            r.start.minute = uint8_t(s.minute);
            r.start.second = uint8_t(s.second);
            r.seconds = uint32_t(s.seconds);
            r.eventType = uint8_t(s.type);
            // Only recordings finished by now are kept: at 09:05, the 600-second slot from 09:00
            // ends at 09:10 and is left out.
            if (localFromRecordTime(r.start) + time_t(r.seconds) <= now) out.push_back(r);
        }
    }
    return out;
}

std::optional<Recording> parseRecording(const std::string& text) {
    unsigned y, mo, d, h, mi, s, seconds;
    char type[8] = {};
    // All eight fields must convert; "20261212-083015-60-alarm" reads 2026, 12, 12, 8, 30, 15, 60
    // and "alarm", with at most 7 type characters.
    if (std::sscanf(text.c_str(), "%4u%2u%2u-%2u%2u%2u-%u-%7s", &y, &mo, &d, &h, &mi, &s, &seconds, type) !=
        8)
        return std::nullopt;
    std::string kind = type;
    // Accepts months 1 to 12, days 1 to 31, hours to 23, minutes and seconds to 59, and lengths
    // from 1 to 65535 seconds.
    if ((kind != "plan" && kind != "alarm") || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || seconds == 0 || seconds > 65535)
        return std::nullopt;
    Recording r;
    r.start = RecordTime{uint16_t(y), uint8_t(mo), uint8_t(d), 0, uint8_t(h), uint8_t(mi), uint8_t(s)};
    r.seconds = seconds;
    r.eventType = kind == "alarm" ? 1 : 0;
    return r;
}

} // namespace camsim
