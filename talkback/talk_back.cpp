#include "talkback/talk_back.h"

#include "app/diagnostics.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "live/pane_grid.h"
#include "talkback/g711.h"

#include <QPointer>

#include <array>

namespace pelorin {
namespace {

constexpr int kWatchMs = 200;
// A capture no device has taken up by then (refused, or its session and
// talk-back ended) is released, so the microphone is not left open.
constexpr auto kIdleCaptureLimit = std::chrono::seconds(5);
constexpr int kEncodedSize = 1024;

} // namespace

TalkBack::TalkBack(ClientInfo& store, LiveAv& page, CaptureFactory makeCapture)
    : m_store(store), m_page(page), m_makeCapture(std::move(makeCapture)) {
    if (!m_makeCapture) m_makeCapture = [] { return std::make_unique<CDXCatutre>(); };
    connect(&m_watch, &QTimer::timeout, this, &TalkBack::Watch);
    m_watch.start(kWatchMs);
}

TalkBack::~TalkBack() {
    StopTalkCapture();
}

void TalkBack::Install(LiveActions& actions) {
    actions.stopAllTalk = [this] { StopAllTalk(); };
    actions.startTalkCapture = [this] { StartTalkCapture(); };
    actions.stopTalkCapture = [this] { StopTalkCapture(); };
}

void TalkBack::StartTalkCapture(int) {
    if (m_capture) return;
    m_capture = m_makeCapture();
    m_capture->SetCallback(this, &TalkBack::OnTalkCapture);
    m_captureStarted = std::chrono::steady_clock::now();
    // Opened from the event loop: a failing open shows a modal box, and the
    // window may close while it runs; then only this call is on the stack.
    QTimer::singleShot(0, this, [this, capture = m_capture.get()] { OpenCapture(capture); });
}

void TalkBack::OpenCapture(CDXCatutre* capture) {
    if (m_capture.get() != capture) return; // stopped meanwhile
    const QPointer<TalkBack> alive(this);
    capture->Open(1, 8000, 16); // a failure has shown its box; Start then refuses
    if (!alive || m_capture.get() != capture) return;
    capture->Start();
}

void TalkBack::StopTalkCapture(int) {
    if (!m_capture) return;
    m_capture->Stop();
    m_capture->Close();
    m_capture.reset();
}

void TalkBack::StopAllTalk() {
    const uint8_t zero[4] = {};
    const QPointer<TalkBack> alive(this);
    ClientInfo& store = m_store;
    for (int i = 0; i < store.devCount(); ++i) {
        const DevicePtr dev = store.device(i);
        if (!dev || !dev->talkOn) continue;
        dev->talkOn = false;
        // Its warning box may run while the window closes.
        SendIOCtrl(store, i, IOCTRL_TYPE_TALK_STOP_REQ, zero, sizeof zero, true);
        if (!alive) return;
    }
    StopTalkCapture();
    ShowIndicators();
}

void TalkBack::OnTalkCapture(const uint8_t* pcm, int32_t bytes, void* context) {
    if (bytes == 0 || !context) return;
    static_cast<TalkBack*>(context)->SendTalkAudio(pcm, bytes);
}

void TalkBack::SendTalkAudio(const uint8_t* pcm, int32_t bytes) {
    if (!m_page.LiveActive()) return;
    std::array<uint8_t, kEncodedSize> encoded{};
    const int32_t length = G711Encode(reinterpret_cast<const int16_t*>(pcm), encoded.data(),
                                      std::min(bytes, 2 * kEncodedSize), 0);
    if (length <= 0) return;
    // Each record is held while it is used: a device deleted meanwhile is
    // skipped, never read after it is gone.
    for (int i = 0; i < m_store.devCount(); ++i) {
        const DevicePtr dev = m_store.device(i);
        if (!dev || dev->removed || !dev->talkOn || dev->session < 0) continue;
        SendAVData(*dev, encoded.data(), static_cast<std::size_t>(length));
    }
}

void TalkBack::Watch() {
    if (m_capture && m_capture->DeviceFailed()) {
        WriteLog("talk-back: the microphone stopped delivering; talk-back ended\n");
        Trace("TalkBack::Watch capture device failed\n");
        StopAllTalk();
    }
    if (m_capture && std::chrono::steady_clock::now() - m_captureStarted > kIdleCaptureLimit) {
        bool anyTalking = false;
        for (int i = 0; i < m_store.devCount() && !anyTalking; ++i)
            if (const DevicePtr dev = m_store.device(i)) anyTalking = dev->talkOn;
        if (!anyTalking) {
            Trace("TalkBack::Watch no device talks; capture released\n");
            StopTalkCapture();
        }
    }
    ShowIndicators();
}

void TalkBack::ShowIndicators() {
    std::array<bool, kPaneCount> talking{};
    for (int i = 0; i < m_store.devCount(); ++i) {
        const DevicePtr dev = m_store.device(i);
        if (!dev || !dev->talkOn || !dev->avThreadRun) continue;
        const int pane = dev->paneIndex;
        if (pane >= 0 && pane < kPaneCount) talking[std::size_t(pane)] = true;
    }
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (CChildView* view = m_page.Pane(pane)) view->SetTalking(talking[std::size_t(pane)]);
}

} // namespace pelorin
