/*
 * Appends one JSON object per line to a log file. write builds the line from the fields and
 * escapes the text, then writes and flushes it under the mutex so that lines from several threads
 * never interleave.
 */
#include "event_log.h"

#include <chrono>

namespace camsim {

bool EventLog::open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

EventLog::~EventLog() {
    if (m_file) std::fclose(m_file);
}

std::string jsonEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void EventLog::write(const Fields& f) {
    if (!m_file) return;
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "{\"time\":%.3f", now);
    line += head;
    line += ",\"camera\":\"" + jsonEscape(f.camera) + "\"";
    line += ",\"session\":" + std::to_string(f.session);
    line += ",\"event\":\"" + jsonEscape(f.event) + "\"";
    // A negative channel or code means none: that key is left out, and without a channel the
    // payload key is left out too.
    if (f.channel >= 0) line += ",\"channel\":" + std::to_string(f.channel);
    if (f.code >= 0) line += ",\"code\":" + std::to_string(f.code);
    if (f.channel >= 0) line += ",\"payload\":\"" + std::string(f.payloadHex) + "\"";
    line += ",\"frames_sent\":" + std::to_string(f.framesSent);
    line += ",\"talk_bytes\":" + std::to_string(f.talkBytes);
    if (!f.detail.empty()) line += ",\"detail\":\"" + jsonEscape(f.detail) + "\"";
    line += "}\n";
    // Only the write itself is locked, since the line is built beforehand. The flush hands each
    // line to the operating system at once.
    std::lock_guard lock(m_mutex);
    std::fputs(line.c_str(), m_file);
    std::fflush(m_file);
}

} // namespace camsim
