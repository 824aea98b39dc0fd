#include "log_file.h"

#include <cstdarg>
#include <sys/stat.h>

namespace linkvane {

namespace {

const char kBanner[] = "--------------------- ubrel_center server B2017.4.25 -----------------------";

const char* levelWord(int level) {
    switch (level) {
    case 0:
        return "提示";
    case 1:
        return "警告";
    case 2:
        return "错误";
    case 3:
        return "致命";
    default:
        return "未明";
    }
}

// Writes the formatted message; only one longer than the stack buffer costs an allocation.
void writeFormatted(std::FILE* file, const char* format, va_list arguments) {
    char small[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof small) {
        std::fwrite(small, 1, static_cast<std::size_t>(length), file);
        return;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0'); // long entries are kept whole
    std::vsnprintf(text.data(), text.size(), format, arguments);
    std::fwrite(text.data(), 1, static_cast<std::size_t>(length), file);
}

class Held {
  public:
    explicit Held(CLogCriticalSection& lock) : m_lock(lock) { m_lock.Enter(); }
    ~Held() { m_lock.Leave(); }

  private:
    CLogCriticalSection& m_lock;
};

} // namespace

std::tm CLogFile::localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

CLogFile::CLogFile(Clock clock) : m_clock(std::move(clock)) {}

CLogFile::~CLogFile() {
    Held held(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

CLogFile& CLogFile::instance() {
    // Never destroyed: receive and pool threads may still log while the process exits.
    static CLogFile* log = new CLogFile;
    return *log;
}

void CLogFile::SetFolder(const std::string& folder) {
    if (folder.empty()) return;
    Held held(m_lock);
    m_folder = folder;
    m_checkedDay = -1;
    ::mkdir(m_folder.c_str(), 0777); // an existing or uncreatable folder is no reason not to log
    OpenDayFile();
}

void CLogFile::OpenDayFile() {
    Held held(m_lock);
    const std::tm today = m_clock();
    const int day = (today.tm_year + 1900) * 10000 + (today.tm_mon + 1) * 100 + today.tm_mday;
    if (day == m_checkedDay) return; // the common case: no name to build
    m_checkedDay = day;
    char date[32];
    std::snprintf(date, sizeof date, "%04d%02d%02d", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    // No separator: the file lies beside the folder and its name starts with the folder's.
    std::string name = m_folder + date + ".log";
    if (name == m_fileName) return;
    if (m_file) std::fclose(m_file);
    m_fileName = std::move(name);
    m_file = std::fopen(m_fileName.c_str(), "ae");
    WriteLine(0, "%s", kBanner);
}

void CLogFile::Write(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeEntry(level, false, format, arguments);
    va_end(arguments);
}

void CLogFile::WriteLine(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeEntry(level, true, format, arguments);
    va_end(arguments);
}

std::string CLogFile::fileName() {
    Held held(m_lock);
    return m_fileName;
}

void CLogFile::writeEntry(int level, bool lineEnd, const char* format, va_list arguments) {
    Held held(m_lock);
    if (m_folder.empty()) return; // no folder named yet: nowhere to write
    OpenDayFile();
    if (!m_file) return;
    const std::tm now = m_clock();
    std::fprintf(m_file, "[%04d-%02d-%02d %02d:%02d:%02d LEVEL=%s] ", now.tm_year + 1900, now.tm_mon + 1,
                 now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, levelWord(level));
    writeFormatted(m_file, format, arguments);
    if (lineEnd) std::fwrite("\r\n", 1, 2, m_file);
    std::fflush(m_file);
}

} // namespace linkvane
