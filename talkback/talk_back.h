// The talk-back path of the live page: the microphone capture object, the
// sender that turns each captured 640-byte block into an A-law packet for
// every talking camera, and the watch that keeps the panes' talk indicator
// and ends talk-back when the microphone fails.
//
// Start, stop and the watch run on the GUI thread; SendTalkAudio runs on the
// capture thread. The object must go before the live page it serves.
#pragma once

#include "device/client_info.h"
#include "live/live_actions.h"
#include "talkback/dxcatutre.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace pelorin {

class LiveAv;

class TalkBack : public QObject {
  public:
    using CaptureFactory = std::function<std::unique_ptr<CDXCatutre>()>;

    TalkBack(ClientInfo& store, LiveAv& page, CaptureFactory makeCapture = {});
    ~TalkBack() override;

    // Fills the live page's talk-back entries with this object's operations.
    void Install(LiveActions& actions);

    // Creates the capture object when none exists; it is opened and started
    // from the event loop right after (a failing open says so in a box).
    void StartTalkCapture(int device = -1);
    // Stops, closes and deletes the capture object when one exists.
    void StopTalkCapture(int device = -1);
    // The stop command to every talking device, talkOn cleared, capture released.
    void StopAllTalk();
    // One captured block: A-law to every talking device with a session,
    // nothing while the live page is not shown.
    void SendTalkAudio(const uint8_t* pcm, int32_t bytes);
    // The capture callback; `context` is the TalkBack.
    static void OnTalkCapture(const uint8_t* pcm, int32_t bytes, void* context);

    const CDXCatutre* Capture() const { return m_capture.get(); }
    // One pass of the watch (the timer runs it every 200 ms).
    void Watch();

  private:
    void OpenCapture(CDXCatutre* capture);
    void ShowIndicators();

    ClientInfo& m_store;
    LiveAv& m_page;
    CaptureFactory m_makeCapture;
    std::unique_ptr<CDXCatutre> m_capture;
    std::chrono::steady_clock::time_point m_captureStarted;
    QTimer m_watch;
};

} // namespace pelorin
