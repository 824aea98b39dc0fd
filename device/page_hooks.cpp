/*
 * Keeps the installed page hooks in atomics, so engine threads can read them while another thread
 * installs or clears them. A null pointer means no page has installed hooks.
 */
#include "device/page_hooks.h"

#include <atomic>

namespace pelorin {
namespace {
std::atomic<LivePageHooks*> g_live{nullptr};
std::atomic<PlaybackPageHooks*> g_playback{nullptr};
} // namespace

void SetLivePageHooks(LivePageHooks* hooks) { g_live = hooks; }
void SetPlaybackPageHooks(PlaybackPageHooks* hooks) { g_playback = hooks; }
LivePageHooks* CurrentLivePageHooks() { return g_live.load(); }
PlaybackPageHooks* CurrentPlaybackPageHooks() { return g_playback.load(); }

} // namespace pelorin
