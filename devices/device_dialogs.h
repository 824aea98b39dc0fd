// What the live page calls to manage devices: the device management dialog
// (button 1015) and the device property dialog (the tree's menu).
#pragma once

class QWidget;

namespace pelorin {

class ClientInfo;

// The device management dialog, searching the LAN at the program's
// broadcast address.
void ShowDeviceManager(QWidget* parent, ClientInfo& store);
// The add-device dialog filled with the device's ID, name and password.
void ShowDeviceProperty(QWidget* parent, ClientInfo& store, int device);

} // namespace pelorin
