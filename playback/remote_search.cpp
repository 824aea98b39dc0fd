/*
 * Runs the day's search as a set of flags. begin arms it, onReply stores each step's entries and
 * raises the next-step or list-ready flag, and the timer's poll turns those flags into actions.
 * stepSent restarts the reply deadline after each send. The flags and the device's step count
 * change only under m_lock.
 */
#include "playback/remote_search.h"

#include "app/diagnostics.h"

namespace pelorin {

bool RemoteSearch::begin(DeviceRecord& dev) {
    std::lock_guard lock(m_lock);
    if (m_searching) return false;
    m_searching = true;
    m_nextStep = false;
    m_listReady = false;
    dev.searchStep = 0;
    m_stepDeadline = Clock::now() + m_stepWait;
    return true;
}

void RemoteSearch::cancel() {
    std::lock_guard lock(m_lock);
    m_searching = m_nextStep = m_listReady = false;
}

bool RemoteSearch::searching() const {
    std::lock_guard lock(m_lock);
    return m_searching;
}

bool RemoteSearch::onReply(int device, int current, DeviceRecord& dev, const uint8_t* payload,
                           uint32_t length) {
    std::lock_guard lock(m_lock);
    if (device != current || !m_searching) return false;
    const std::optional<SearchReply> reply = DecodeSearchReply(payload, length);
    // A reply that cannot be decoded does not advance the step; if no usable reply follows, the
    // deadline ends the search.
    if (!reply) return false;
    if (reply->total > 0) {
        // The first step reserves only into an empty store, and every later step adds its total. A
        // reply with a total of 0 stores nothing, even if it carries entries.
        if (m_store.empty() || dev.searchStep > 0) m_store.reserve(reply->total);
        if (!reply->entries.empty())
            m_store.appendReversed(reply->entries);
        else if (reply->count > 0)
            Trace("RePlay: search reply of %u bytes cannot hold %u entries\n", length, reply->count);
    }
    const int step = dev.searchStep + 1;
    dev.searchStep = static_cast<int8_t>(step);
    if (step < kSearchSteps) {
        m_nextStep = true;
    } else {
        m_searching = false;
        m_listReady = true;
    }
    return true;
}

RemoteSearch::Due RemoteSearch::poll(const DeviceRecord& dev, Clock::time_point now) {
    std::lock_guard lock(m_lock);
    Due due;
    if (m_nextStep) {
        m_nextStep = false;
        due.sendStep = true;
        due.step = dev.searchStep;
    } else if (m_searching && now >= m_stepDeadline) {
        m_searching = false;
        due.timedOut = true;
        due.step = dev.searchStep;
        // A timeout also raises fillList in the same poll, so the entries gathered so far are
        // still listed.
        m_listReady = true;
    }
    if (m_listReady) {
        m_listReady = false;
        due.fillList = true;
    }
    return due;
}

void RemoteSearch::stepSent(Clock::time_point now) {
    std::lock_guard lock(m_lock);
    m_stepDeadline = now + m_stepWait;
}

} // namespace pelorin
