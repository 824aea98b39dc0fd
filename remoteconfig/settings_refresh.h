// Re-reading one setting from a camera without blocking the window: the
// field is marked as wanted (-1), the supervisor's scan is sent to the
// device, and the field is watched every 100 ms, at most 31 times, until the
// camera's reply has been stored. The window keeps painting meanwhile.
#pragma once

#include "device/client_info.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

namespace pelorin {

class SettingsRefresh : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 100;
    static constexpr int kPolls = 31;

    // Which field of the record, and the count of replies stored in it.
    using Field = std::atomic<int32_t> DeviceRecord::*;
    using Replies = std::atomic<uint32_t> DeviceRecord::*;

    SettingsRefresh(ClientInfo& store, Field field, Replies replies, QObject* parent = nullptr);
    // A wait still running gives the field its old value back.
    ~SettingsRefresh() override;

    // Starts a wait for the device; false when one is running or there is
    // no such device.
    bool start(int deviceIndex);
    bool waiting() const { return m_timer.isActive(); }

  signals:
    // ok: the camera answered and value is its own; otherwise value is the
    // old one, restored. Not sent when the program closes mid-wait.
    void finished(bool ok, int value);

  private:
    void poll();
    void giveBack();

    ClientInfo& m_store;
    const Field m_field;
    const Replies m_replies;
    QTimer m_timer;
    DevicePtr m_device;
    int32_t m_oldValue = -1;
    uint32_t m_repliesAtStart = 0;
    int m_polls = 0;
};

} // namespace pelorin
