// The device tree of the live page and the context menus of the tree and
// the panes.
#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "live/liveav.h"
#include "live/mytreectrl.h"

#include <QMenu>

namespace pelorin {
namespace {

// Turns the bytes LoadString gives for a string id into a QString, reading them as UTF-8.
QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

// Stores the string id as the action's data, which showContextMenu reads back as the command id.
// Because 0 there means the menu was dismissed, an item with id 0 would never run.
QAction* addItem(QMenu* menu, int id, bool enabled = true) {
    QAction* action = menu->addAction(text(id));
    action->setData(id);
    action->setObjectName(QString::number(id));
    action->setEnabled(enabled);
    return action;
}

} // namespace

void LiveAv::FillTree() {
    // The style records are keyed by item address, so they are dropped together with the items.
    // Otherwise a new item could reuse a deleted item's address and inherit its style.
    m_tree->clear();
    m_tree->ClearStyles();
    auto* root = new QTreeWidgetItem(m_tree, QStringList{text(kStrDeviceList)});
    root->setIcon(0, m_treeImages[0]);
    // The root carries -1, which the double-click handler rejects. Each device row carries its
    // position in devices(), and that position is the device index every handler passes on.
    root->setData(0, Qt::UserRole, -1);
    const std::vector<DevicePtr> devices = m_store.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        auto* item = new QTreeWidgetItem(root, QStringList{QString::fromUtf8(devices[i]->name().c_str())});
        // Out-of-range icon numbers are clamped into the image list: with four images, 7 draws
        // image 3 and -1 draws image 0.
        const int icon = std::clamp(int(devices[i]->treeIcon), 0, int(m_treeImages.size()) - 1);
        item->setIcon(0, m_treeImages[std::size_t(icon)]);
        item->setData(0, Qt::UserRole, int(i));
        // Giving each device row a record marks it as styled, so the tree delegate paints it on
        // the dark background. Black fails the delegate's lightness test, so the text keeps the
        // tree's white.
        m_tree->SetItemColor(item, 0x000000);
        m_tree->SetItemBold(item, false);
    }
    root->setExpanded(true);
}

void LiveAv::RefreshDeviceTree() {
    FillTree();
}

// Returns 0 when a row with that device index was found and re-iconed, and -1 when the tree has no
// root or no such row. The icon is clamped as in FillTree.
int LiveAv::SetDevIcon(int device, int icon) {
    // The record keeps the state even when the tree does not show the device
    // yet (added while a dialog runs): the next refill draws it from there.
    if (const DevicePtr dev = m_store.device(device)) dev->treeIcon = int8_t(icon);
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    if (!root) return -1;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* item = root->child(i);
        if (item->data(0, Qt::UserRole).toInt() != device) continue;
        item->setIcon(0, m_treeImages[std::size_t(std::clamp(icon, 0, int(m_treeImages.size()) - 1))]);
        return 0;
    }
    return -1;
}

void LiveAv::OnTreeDoubleClick(QTreeWidgetItem* item) {
    if (!item) return;
    const int device = item->data(0, Qt::UserRole).toInt();
    // Opens the double-clicked device in SD; the root and any index past devCount are ignored.
    if (device >= 0 && device < m_store.devCount()) OpenAV(device, kQualitySD);
}

// The caller owns the returned menu, and showContextMenu deletes it. The property item is offered
// only for a known device that is not live, and it is disabled when no property callback is set.
QMenu* LiveAv::BuildTreeMenu(int device) {
    const DevicePtr dev = m_store.device(device);
    auto* menu = new QMenu(this);
    if (dev && !dev->liveOn) addItem(menu, kStrDeviceProperty, bool(m_actions.showDeviceProperty));
    addItem(menu, kStrDeleteDevice);
    menu->addSeparator();
    addItem(menu, kStrSD);
    addItem(menu, kStrHD);
    addItem(menu, kStrCloseVideo);
    menu->addSeparator();
    addItem(menu, kStrRemoteConfig, bool(m_actions.showRemoteConfig));
    return menu;
}

QMenu* LiveAv::BuildPaneMenu(int device) {
    const DevicePtr dev = m_store.device(device);
    auto* menu = new QMenu(this);
    // The intercom item is enabled only when all three talk callbacks exist, and its label follows
    // the device's talkOn flag.
    const bool talkActions = m_actions.startTalkCapture && m_actions.stopTalkCapture && m_actions.stopAllTalk;
    addItem(menu, dev && dev->talkOn ? kStrStopIntercom : kStrOpenIntercom, talkActions);
    addItem(menu, kStrCloseVideo);
    addItem(menu, kStrSD);
    addItem(menu, kStrHD);
    menu->addSeparator();
    // Only the record item that changes something is offered.
    const bool recording = dev && dev->recordOn;
    addItem(menu, kStrStartRecord, m_actions.recordFrame && !recording);
    addItem(menu, kStrStopRecord, m_actions.recordFrame && recording);
    return menu;
}

void LiveAv::showContextMenu(QMenu* menu, const QPoint& globalPos, const std::function<void(int)>& run) {
    // exec blocks until the menu closes and returns null when the menu was dismissed.
    QAction* chosen = menu->exec(globalPos);
    const int id = chosen ? chosen->data().toInt() : 0;
    // The menu is deleted before the command runs, so a command that rebuilds the tree or opens a
    // dialog does so with the menu already gone.
    delete menu;
    if (id) run(id);
}

// The items both menus share: SD, HD and close video.
bool LiveAv::runStreamCommand(int device, int id) {
    // Returns true when the id is one of the stream items, so the caller skips its own switch.
    switch (id) {
    case kStrSD:
        OpenAV(device, kQualitySD);
        return true;
    case kStrHD:
        OpenAV(device, kQualityHD);
        return true;
    case kStrCloseVideo:
        CloseAV(device);
        return true;
    default:
        return false;
    }
}

void LiveAv::RunTreeCommand(int device, int id) {
    const DevicePtr dev = m_store.device(device);
    // An unknown device index ends here for every item, delete included.
    if (!dev || runStreamCommand(device, id)) return;
    switch (id) {
    case kStrDeviceProperty:
        if (m_actions.showDeviceProperty) {
            // Comparing the count before and after the dialog shows whether the dialog added a
            // device.
            const int count = m_store.devCount();
            m_actions.showDeviceProperty(this, device);
            // Another ID typed in adds a device: the tree shows it at once.
            if (m_store.devCount() != count) {
                FillTree();
                break;
            }
            // Otherwise only the device's row is renamed in place, without rebuilding the tree.
            if (QTreeWidgetItem* root = m_tree->topLevelItem(0))
                for (int i = 0; i < root->childCount(); ++i)
                    if (root->child(i)->data(0, Qt::UserRole).toInt() == device)
                        root->child(i)->setText(0, QString::fromUtf8(dev->name().c_str()));
        }
        break;
    case kStrDeleteDevice:
        // The tree is rebuilt after a delete so that each row's stored index is taken again from
        // the new device list.
        if (m_confirm(text(kStrConfirmDelete), "warn")) {
            m_store.delDev(device);
            FillTree();
        }
        break;
    case kStrRemoteConfig:
        if (m_actions.showRemoteConfig) m_actions.showRemoteConfig(this, device);
        break;
    default:
        break;
    }
}

void LiveAv::talkOn(int device) {
    // Any running talk sessions are stopped and capture is started before the start request goes
    // to the device.
    if (m_actions.stopAllTalk) m_actions.stopAllTalk();
    if (m_actions.startTalkCapture) m_actions.startTalkCapture();
    const int32_t talk[4] = {0, 82, 640, 0};
    SendIOCtrl(m_store, device, IOCTRL_TYPE_TALK_START_REQ, talk, sizeof talk, true);
}

void LiveAv::talkOff(int device) {
    // Capture stops before the stop request, which carries four zero bytes. The flag is cleared
    // whatever the send returns.
    if (m_actions.stopTalkCapture) m_actions.stopTalkCapture();
    const uint8_t zero[4] = {};
    SendIOCtrl(m_store, device, IOCTRL_TYPE_TALK_STOP_REQ, zero, sizeof zero, true);
    if (const DevicePtr dev = m_store.device(device)) dev->talkOn = false;
}

void LiveAv::RunPaneCommand(int device, int id) {
    const DevicePtr dev = m_store.device(device);
    if (!dev || runStreamCommand(device, id)) return;
    switch (id) {
    case kStrOpenIntercom:
        talkOn(device);
        break;
    case kStrStopIntercom:
        talkOff(device);
        break;
    case kStrStartRecord:
        // Starting and stopping a recording switches the device's tree icon between image 3 and
        // image 2.
        dev->recordOn = true;
        SetDevIcon(device, 3);
        break;
    case kStrStopRecord:
        dev->recordOn = false;
        SetDevIcon(device, 2);
        break;
    default:
        break;
    }
}

} // namespace pelorin
