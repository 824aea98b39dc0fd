// The page's record store: the recordings of the last search, filled by
// the command receive thread (remote replies) or the window thread (local
// scan) and read by the window thread. One lock guards it.
//
// The store grows as entries arrive, up to kMostRecords; what a device or a
// folder offers beyond that is cut (and traced), never written past the
// store.
#pragma once

#include "playback/record_wire.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace pelorin {

struct StoredRecord {
    RecordEvent event;
    bool mp4 = false; // a local .mp4 file rather than .avi
};

class RecordStore {
  public:
    static constexpr std::size_t kMostRecords = 10000;

    // Frees the store (nothing reserved).
    void clear();
    bool empty() const;
    std::size_t count() const;
    std::size_t capacity() const;

    // Reserves `slots` more for a search reply (or the first reservation of
    // an empty store), bounded by kMostRecords.
    void reserve(std::size_t slots);
    // Appends entries, the last one first. Returns how many were cut
    // because the store is full.
    std::size_t appendReversed(const std::vector<RecordEvent>& entries);
    // Replaces the content (local scan); returns how many were cut.
    std::size_t assign(std::vector<StoredRecord> records);

    std::optional<StoredRecord> at(std::size_t index) const;
    std::vector<StoredRecord> snapshot() const;

  private:
    mutable std::mutex m_lock;
    std::vector<StoredRecord> m_records;
    std::size_t m_capacity = 0;
};

} // namespace pelorin
