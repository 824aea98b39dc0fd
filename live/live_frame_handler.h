// What happens to one received live frame: drop while stopped, recording,
// player opening at the first key frame, rate measurement, resynchronising
// after a pause, gap detection, and feeding the player.
#pragma once

#include "device/device_record.h"
#include "live/frame_head.h"

#include <cstdint>
#include <functional>

class QWidget;

namespace pelorin {

struct LiveFrameEnv {
    // The video window of a pane 0..15 (stable for the life of the page).
    std::function<QWidget*(int pane)> paneWindow;
    // The recording step; may be empty. Runs on the receive thread.
    std::function<void(int device, DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload)>
        record;
    std::function<uint32_t()> tick;
};

// Runs on the device's receive thread; `frame` is the header followed by
// its payload. Never blocks on the GUI thread.
void DoavData(const LiveFrameEnv& env, int device, DeviceRecord& dev, const uint8_t* frame);

} // namespace pelorin
