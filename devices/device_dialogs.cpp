#include "devices/device_dialogs.h"

#include "app/lan_broadcast.h"
#include "device/client_info.h"
#include "devices/adddev.h"
#include "devices/dialog_boxes.h"
#include "devices/mangdev.h"

#include <cstdlib>

namespace pelorin {
namespace {

// PELORIN_LAN_SEARCH_PORT moves the search off its usual port, so several
// demos and tests on one machine each hear only their own cameras.
uint16_t searchPort() {
    const char* text = std::getenv("PELORIN_LAN_SEARCH_PORT");
    const long port = text ? std::strtol(text, nullptr, 10) : 0;
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : kLanSearchPort;
}

} // namespace

void ShowDeviceManager(QWidget* parent, ClientInfo& store) {
    RunModal(new MangDev(store, LanBroadcastAddress(), searchPort(), parent));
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
