// Collects the library's trace lines for the lifetime of the object.
#pragma once

#include "audrel/trace.h"

#include <mutex>
#include <string>
#include <vector>

namespace audrel::test {

class TraceLines {
  public:
    TraceLines() {
        SetTraceSink([this](const char* line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~TraceLines() { SetTraceSink({}); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    // The lines that start with `prefix`.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const std::string& line : m_lines)
            if (line.starts_with(prefix)) found.push_back(line);
        return found;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace audrel::test
