// The exported functions: a table of players addressed by small integer handles.
#include "MMPlayer.h"

#include "gui_thread.h"
#include "player.h"

#include <QCoreApplication>

extern "C" {
#include <libavutil/log.h>
}

#include <array>
#include <memory>
#include <mutex>

namespace {

using korrin::Player;

// Handles are handed out round the table, so a stale handle stays refused for a long while
// instead of reaching the next player opened.
class PlayerTable {
  public:
    static constexpr int kSlots = 256;

    // Searches round the table from m_next, and the slot after the one taken becomes the next
    // start. Returns -1 when all 256 slots are taken.
    int add(std::shared_ptr<Player> player) {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < kSlots; ++i) {
            const int slot = (m_next + i) % kSlots;
            if (!m_players[slot]) {
                m_players[slot] = std::move(player);
                m_next = (slot + 1) % kSlots;
                return slot;
            }
        }
        return -1;
    }

    // Returning a copy of the shared pointer keeps the player alive for the caller even if Close
    // takes it from the table meanwhile.
    std::shared_ptr<Player> find(int handle) {
        std::lock_guard lock(m_mutex);
        return valid(handle) ? m_players[handle] : nullptr;
    }

    // Moving the pointer out empties the slot, so a second Close of the same handle gets null and
    // add may reuse the slot.
    std::shared_ptr<Player> take(int handle) {
        std::lock_guard lock(m_mutex);
        return valid(handle) ? std::move(m_players[handle]) : nullptr;
    }

  private:
    static bool valid(int handle) { return handle >= 0 && handle < kSlots; }

    std::mutex m_mutex;
    std::array<std::shared_ptr<Player>, kSlots> m_players;
    int m_next = 0;
};

PlayerTable& players() {
    // A function-local static, so the table is built on first use by whichever thread calls first.
    static PlayerTable table;
    return table;
}

void quietFfmpeg() {
    // Corrupt camera frames are counted per player; FFmpeg's own complaints would flood stderr.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace

extern "C" {

int MMPlayer_Init(QWidget*) {
    quietFfmpeg();
    korrin::prepareGuiThread();
    return 0;
}

int MMPlayer_Open(QWidget* target, int, int, int, int channels, int sampleRate, int bitsPerSample) {
    // Refused before anything is built: a player needs a widget and an existing application
    // object.
    if (!target || !QCoreApplication::instance()) return -1;
    quietFfmpeg();
    // Any other sound format still opens a player, with audioSupported false.
    const bool audioSupported = channels == 1 && sampleRate == 8000 && bitsPerSample == 16;
    auto player = std::make_shared<Player>(target, audioSupported);
    const int handle = players().add(player);
    // With no free slot, no handle will ever reach the player just made, so it is closed here.
    if (handle < 0) player->close();
    return handle;
}

int MMPlayer_Close(int handle) {
    const auto player = players().take(handle);
    if (!player) return -1;
    player->close();
    return 0;
}

int MMPlayer_InputVideo(int handle, const unsigned char* data, int length, int, int, int keyFrame) {
    // Null or empty data is refused before the table is looked at.
    if (!data || length <= 0) return -1;
    const auto player = players().find(handle);
    // The player's own result passes through: 0 queued, 1 dropped.
    return player ? player->inputVideo(data, static_cast<size_t>(length), keyFrame != 0) : -1;
}

int MMPlayer_InputAudio(int handle, const unsigned char* data, int length) {
    if (!data || length <= 0) return -1;
    const auto player = players().find(handle);
    if (!player) return -1;
    player->inputAudio(data, static_cast<size_t>(length));
    return 0;
}

int MMPlayer_Mute(int handle, int mute) {
    const auto player = players().find(handle);
    if (!player) return -1;
    player->setMuted(mute != 0);
    return 0;
}

int MMPlayer_ResetWnd(int handle, QWidget* target) {
    const auto player = players().find(handle);
    // A null target is refused, and moveTo is not called.
    if (!player || !target) return -1;
    player->moveTo(target);
    return 0;
}

int MMPlayer_GetStats(int handle, MMPlayerStats* stats) {
    const auto player = players().find(handle);
    if (!player || !stats) return -1;
    *stats = player->stats();
    return 0;
}

} // extern "C"
