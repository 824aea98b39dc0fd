// The library's daily log: one file per calendar day, entries never interleave.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace linkvane {

// A lock its holder may take again (opening the day file writes the banner
// while a write already holds it).
class CLogCriticalSection {
  public:
    virtual ~CLogCriticalSection() = default;
    void Enter() {
        m_section.lock();
        m_held = true;
    }
    void Leave() {
        m_held = false;
        m_section.unlock();
    }

  private:
    std::recursive_mutex m_section;
    std::atomic<bool> m_held{false};
};

class CLogFile {
  public:
    using Clock = std::function<std::tm()>; // local date and time
    static std::tm localNow();

    explicit CLogFile(Clock clock = localNow);
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // The one log of the library; it lives as long as the process.
    static CLogFile& instance();

    // Ignored when empty; otherwise creates the folder and opens today's file beside it.
    void SetFolder(const std::string& folder);
    // Makes today's file the open one; a new file starts with the banner.
    void OpenDayFile();
    void Write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteLine(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::string fileName();

  private:
    void writeEntry(int level, bool lineEnd, const char* format, va_list arguments);

    Clock m_clock;
    std::string m_fileName;
    std::string m_folder;
    std::FILE* m_file = nullptr;
    int m_checkedDay = -1; // yyyymmdd of the last name check, for the current folder
    CLogCriticalSection m_lock;
};

} // namespace linkvane
