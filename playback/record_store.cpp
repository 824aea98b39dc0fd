/*
 * Keeps a search's records behind one mutex that every method takes, so appends from the receive
 * thread and reads on the window thread never interleave. The capacity is a count of reserved
 * slots, kept apart from the records: reserve raises it, appendReversed and assign raise it to at
 * least the record count, and clear sets both to zero. Callers get copies through at and snapshot,
 * never references into the vector.
 */
#include "playback/record_store.h"

#include "app/diagnostics.h"

#include <algorithm>

namespace pelorin {

void RecordStore::clear() {
    std::lock_guard lock(m_lock);
    m_records = {};
    m_capacity = 0;
}

bool RecordStore::empty() const {
    std::lock_guard lock(m_lock);
    // A store filled by assign has a capacity of at least 1, so it is not empty here even when it
    // holds no records.
    return m_capacity == 0 && m_records.empty();
}

std::size_t RecordStore::count() const {
    std::lock_guard lock(m_lock);
    return m_records.size();
}

std::size_t RecordStore::capacity() const {
    std::lock_guard lock(m_lock);
    return m_capacity;
}

void RecordStore::reserve(std::size_t slots) {
    std::lock_guard lock(m_lock);
    // Both terms are bounded, so the sum cannot overflow. For example, a capacity of 9000 plus
    // 3000 slots gives 10000.
    m_capacity = std::min(kMostRecords, m_capacity + std::min(slots, kMostRecords));
}

std::size_t RecordStore::appendReversed(const std::vector<RecordEvent>& entries) {
    std::lock_guard lock(m_lock);
    // A reply may carry more than it reserved: the store grows to hold it.
    const std::size_t room = kMostRecords - m_records.size();
    // With entries a, b, c and room for 2, c is stored, then b; a is cut and 1 is returned.
    const std::size_t taken = std::min(room, entries.size());
    for (std::size_t i = 0; i < taken; ++i)
        m_records.push_back({entries[entries.size() - 1 - i], false});
    m_capacity = std::max(m_capacity, m_records.size());
    if (taken < entries.size()) Trace("RePlay: record store full, %zu entries cut\n", entries.size() - taken);
    return entries.size() - taken;
}

std::size_t RecordStore::assign(std::vector<StoredRecord> records) {
    std::lock_guard lock(m_lock);
    // Only the first kMostRecords records are kept: 10003 records lose the last 3.
    const std::size_t cut = records.size() > kMostRecords ? records.size() - kMostRecords : 0;
    if (cut) {
        records.resize(kMostRecords);
        Trace("RePlay: record store full, %zu local files cut\n", cut);
    }
    m_records = std::move(records);
    m_capacity = std::max<std::size_t>(m_records.size(), 1);
    return cut;
}

std::optional<StoredRecord> RecordStore::at(std::size_t index) const {
    std::lock_guard lock(m_lock);
    if (index >= m_records.size()) return std::nullopt;
    return m_records[index];
}

std::vector<StoredRecord> RecordStore::snapshot() const {
    std::lock_guard lock(m_lock);
    return m_records;
}

} // namespace pelorin
