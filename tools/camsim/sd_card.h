// The camera's memory card: recordings by start time, searched by time
// window and played back from the camera's own media.
#pragma once

#include "wire.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

struct Recording {
    RecordTime start; // the camera's local time
    uint32_t seconds = 60;
    uint8_t eventType = 0; // 0 plan, 1 alarm
    uint8_t status = 0;
};

class SdCard {
  public:
    bool present = true;
    int32_t indicator = 15000; // what the storage reply carries at offset 40 when a card is in
    std::vector<Recording> recordings;

    // Recordings that start within [from, to] (seconds ignored in neither),
    // in time order, at most `limit`.
    std::vector<Recording> search(const RecordTime& from, const RecordTime& to, size_t limit) const;
    std::optional<Recording> find(const RecordTime& start) const;
    void format() { recordings.clear(); }
};

// Plan recordings every few hours and two alarms for yesterday and today
// (today only those that started before `now`).
std::vector<Recording> defaultRecordings(time_t now);

// "20261212-083015-60-alarm" (date-time, seconds, plan|alarm).
std::optional<Recording> parseRecording(const std::string& text);
RecordTime recordTimeFromLocal(time_t t);
time_t localFromRecordTime(const RecordTime& t);
int compareRecordTime(const RecordTime& a, const RecordTime& b); // weekday is not compared

} // namespace camsim
