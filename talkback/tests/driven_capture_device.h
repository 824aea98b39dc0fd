// A capture device the test drives: it records what the capture class asks
// of it and writes into the ring only when the test says so.
#pragma once

#include "talkback/capture_device.h"
#include "talkback/capture_ring.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pelorin::test {

// State shared by the test and the device. The test sets present and the error codes before the
// capture class calls in. The device records the format, the ring and whether it was started, so
// the test can inspect them afterwards.
struct DrivenDeviceState {
    bool present = true;
    int createDeviceError = 0;
    int createBufferError = 0;
    int startError = 0;
    CaptureRing* ring = nullptr;
    CaptureFormat format;
    bool started = false;
    // Atomic so the test can set it while another thread reads it through Failed().
    std::atomic<bool> failed{false};
    // Counts ReleaseDevice calls, so a second release shows up as a value above one.
    int deviceReleases = 0;
};

class DrivenCaptureDevice : public CaptureDevice {
  public:
    explicit DrivenCaptureDevice(DrivenDeviceState& state) : m_state(state) {}

    bool Enumerate() override { return m_state.present; }
    int CreateDevice() override { return m_state.createDeviceError; }
    int CreateBuffer(const CaptureFormat& format, CaptureRing& ring) override {
        // A nonzero error returns before anything is recorded, so ring stays null and HasBuffer
        // reports false.
        if (m_state.createBufferError) return m_state.createBufferError;
        m_state.format = format;
        m_state.ring = &ring;
        return 0;
    }
    bool HasBuffer() const override { return m_state.ring != nullptr; }
    int StartBuffer() override {
        if (m_state.startError) return m_state.startError;
        m_state.started = true;
        return 0;
    }
    int StopBuffer() override {
        m_state.started = false;
        return 0;
    }
    void ReleaseBuffer() override { m_state.ring = nullptr; }
    void ReleaseDevice() override { ++m_state.deviceReleases; }
    bool Failed() const override { return m_state.failed; }

  private:
    // Held by reference, so the state must outlive the device.
    DrivenDeviceState& m_state;
};

} // namespace pelorin::test
