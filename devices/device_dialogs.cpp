#include "devices/device_dialogs.h"

#include "app/lan_broadcast.h"
#include "device/client_info.h"
#include "devices/adddev.h"
#include "devices/dialog_boxes.h"
#include "devices/mangdev.h"

namespace pelorin {

void ShowDeviceManager(QWidget* parent, ClientInfo& store) {
    RunModal(new MangDev(store, LanBroadcastAddress(), kLanSearchPort, parent));
}

void ShowDeviceProperty(QWidget* parent, ClientInfo& store, int device) {
    const DevicePtr dev = store.device(device);
    if (!dev) return;
    auto* dialog = new AddDev(store, parent);
    dialog->m_uid = QString::fromUtf8(dev->uid().c_str());
    dialog->m_name = QString::fromUtf8(dev->name().c_str());
    dialog->m_password = QString::fromUtf8(dev->password().c_str());
    RunModal(dialog);
}

} // namespace pelorin
