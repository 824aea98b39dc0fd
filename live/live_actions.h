// What the live page asks of parts built elsewhere: dialogs, talk-back
// capture, recording and the disk check. Each entry may be left empty; a
// menu item or button whose entry is empty is shown disabled, and an empty
// recording step or disk check does nothing.
#pragma once

#include "device/device_record.h"
#include "live/frame_head.h"

#include <functional>

class QWidget;

namespace pelorin {

struct LiveActions {
    // Button 1015: the device management dialog, modal; the tree is refilled
    // afterwards.
    std::function<void(QWidget* parent)> showDeviceManager;
    // Tree menu "Device property": the add-device dialog filled with the
    // device, modal; the item's text is set to the device's name afterwards.
    std::function<void(QWidget* parent, int device)> showDeviceProperty;
    // Tree menu "Remote configuration": modal dialog for the device.
    std::function<void(QWidget* parent, int device)> showRemoteConfig;
    // Talk-back: stop talk-back to every device and release the capture;
    // start and stop microphone capture.
    std::function<void()> stopAllTalk;
    std::function<void()> startTalkCapture;
    std::function<void()> stopTalkCapture;
    // The recording step of the frame handler, on the device's receive
    // thread, for every frame while the stream is not stopped.
    std::function<void(int device, DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload)>
        recordFrame;
    // Once a minute on the GUI thread.
    std::function<void()> checkDisk;
};

} // namespace pelorin
