/*
 * Plays one local file at a time through libvlc. open builds a new instance from the stored
 * arguments, then the media, a bounded parse for the duration, and a player that starts at once.
 * Accessors return 0 or do nothing when their object is absent. release frees whatever exists;
 * open and the destructor call it.
 */
#include "playback/local_playback.h"

#include "app/diagnostics.h"

#include <vlc/vlc.h>

#include <chrono>
#include <thread>

namespace pelorin {
namespace {

std::vector<std::string>& instanceArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// How long a synchronous parse may take before the file counts as unknown.
constexpr int kParseWaitMs = 3000;

// Paths are UTF-8 already; libvlc takes them as they are.
const char* ToUtf8(const std::string& path) {
    return path.c_str();
}

int parseDurationSeconds(libvlc_media_t* media) {
    // An accepted parse request returns 0. The status is then polled every 2 ms for at most 500 ms
    // past the parse timeout. A duration of 90500 ms gives 90; an unknown duration (0 or below)
    // gives 0.
    if (libvlc_media_parse_with_options(media, libvlc_media_parse_local, kParseWaitMs) == 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kParseWaitMs + 500);
        while (libvlc_media_get_parsed_status(media) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const libvlc_time_t ms = libvlc_media_get_duration(media);
    return ms > 0 ? static_cast<int>(ms / 1000) : 0;
}

} // namespace

void LocalPlayback::SetInstanceArguments(std::vector<std::string> arguments) {
    instanceArguments() = std::move(arguments);
}

LocalPlayback::Opened LocalPlayback::open(const std::string& path, uint32_t xwindow) {
    // Dropping any earlier playback first keeps a second open from holding two sets of objects.
    release();
    Opened opened;
    // argv points into the stored strings, so those strings must stay unchanged until libvlc_new
    // returns.
    std::vector<const char*> argv;
    for (const std::string& a : instanceArguments())
        argv.push_back(a.c_str());
    if (xwindow == 0) argv.push_back("--vout=dummy");
    m_instance = libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    WriteLog("libvlc_new\n");
    // A failed step returns the flags set so far; objects already made stay held until release.
    if (!m_instance) return opened;
    opened.instance = true;
    m_media = libvlc_media_new_path(m_instance, ToUtf8(path));
    WriteLog("libvlc_media_new_path %s\n", path.c_str());
    if (!m_media) return opened;
    opened.media = true;
    opened.durationSeconds = parseDurationSeconds(m_media);
    m_player = libvlc_media_player_new_from_media(m_media);
    WriteLog("libvlc_media_parse %s\n", path.c_str());
    if (!m_player) return opened;
    opened.player = true;
    if (xwindow != 0) libvlc_media_player_set_xwindow(m_player, xwindow);
    libvlc_media_player_play(m_player);
    WriteLog("libvlc_media_player_play %s\n", path.c_str());
    return opened;
}

void LocalPlayback::release() {
    if (m_media) {
        libvlc_media_release(m_media);
        m_media = nullptr;
    }
    if (m_player) {
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
        m_player = nullptr;
    }
    if (m_instance) {
        libvlc_release(m_instance);
        m_instance = nullptr;
    }
}

int64_t LocalPlayback::timeMs() const {
    return m_player ? libvlc_media_player_get_time(m_player) : 0;
}

int64_t LocalPlayback::lengthMs() const {
    return m_player ? libvlc_media_player_get_length(m_player) : 0;
}

int LocalPlayback::mediaState() const {
    return m_media ? static_cast<int>(libvlc_media_get_state(m_media)) : 0;
}

void LocalPlayback::setPause(bool pause) {
    if (m_player) libvlc_media_player_set_pause(m_player, pause ? 1 : 0);
}

void LocalPlayback::setPosition(float position) {
    if (m_player) libvlc_media_player_set_position(m_player, position);
}

} // namespace pelorin
