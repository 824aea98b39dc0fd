/*
 * Forwards the engine's record replies and replay frames to whichever playback page is attached,
 * through one gate held for the program's life, and drops them when no page is attached.
 * Forwarding calls take a shared lock while attach and detach take an exclusive one, so a detach
 * waits for any forwarding call still in progress.
 */
#include "playback/replay_hooks.h"

#include "device/page_hooks.h"
#include "playback/replay.h"

#include <mutex>
#include <shared_mutex>

namespace pelorin {
namespace {

class ReplayHooksGate final : public PlaybackPageHooks {
  public:
    void OnRecordReply(int device, uint32_t code, const uint8_t* payload, uint32_t length) override {
        std::shared_lock lock(m_lock);
        if (m_page) m_page->OnRecordReply(device, code, payload, length);
    }
    void OnReplayFrame(int device, const uint8_t* block, uint32_t length) override {
        std::shared_lock lock(m_lock);
        if (m_page) m_page->OnReplayFrame(device, block, length);
    }
    void attach(RePlay* page) {
        std::unique_lock lock(m_lock);
        m_page = page;
    }
    void detach(RePlay* page) {
        std::unique_lock lock(m_lock);
        // A detach from a page that has already been replaced leaves the newer page attached.
        if (m_page == page) m_page = nullptr;
    }

  private:
    std::shared_mutex m_lock;
    RePlay* m_page = nullptr;
};

ReplayHooksGate& gate() {
    static ReplayHooksGate instance;
    return instance;
}

} // namespace

void AttachReplayPage(RePlay* page) {
    gate().attach(page);
    SetPlaybackPageHooks(&gate());
}

void DetachReplayPage(RePlay* page) {
    gate().detach(page);
}

} // namespace pelorin
