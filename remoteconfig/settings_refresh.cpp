#include "remoteconfig/settings_refresh.h"

namespace pelorin {

SettingsRefresh::SettingsRefresh(ClientInfo& store, Field field, Replies replies, QObject* parent)
    : QObject(parent), m_store(store), m_field(field), m_replies(replies) {
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &SettingsRefresh::poll);
}

SettingsRefresh::~SettingsRefresh() {
    if (m_timer.isActive()) giveBack();
}

bool SettingsRefresh::start(int deviceIndex) {
    if (m_timer.isActive()) return false;
    m_device = m_store.device(deviceIndex);
    if (!m_device) return false;
    DeviceRecord& dev = *m_device;
    m_oldValue = (dev.*m_field).load();
    m_repliesAtStart = (dev.*m_replies).load();
    m_polls = 0;
    dev.*m_field = -1;
    m_store.jumpIndex = deviceIndex;
    m_timer.start();
    return true;
}

void SettingsRefresh::giveBack() {
    m_timer.stop();
    // The supervisor may have reset the field to 0 without a reply coming:
    // either way the old value is the best the page can show.
    if ((m_device.get()->*m_replies).load() == m_repliesAtStart) m_device.get()->*m_field = m_oldValue;
}

void SettingsRefresh::poll() {
    // The program is closing: no answer will come, and no box should open.
    if (!m_store.running) {
        giveBack();
        return;
    }
    DeviceRecord& dev = *m_device;
    const bool answered = (dev.*m_replies).load() != m_repliesAtStart && (dev.*m_field).load() != -1;
    if (answered) {
        m_timer.stop();
        emit finished(true, (dev.*m_field).load());
        return;
    }
    if (++m_polls < kPolls) return;
    giveBack();
    emit finished(false, m_oldValue);
}

} // namespace pelorin
