/*
 * Keeps a process-wide registry of the paths of files being written, compared in normal form under
 * its own mutex. AviWriter adds a file on Open and removes it on Close, and the disk clean-up
 * skips registered paths.
 */
#include "record/open_segments.h"

#include <filesystem>

namespace pelorin {

OpenSegments& OpenSegments::instance() {
    static OpenSegments segments;
    return segments;
}

std::string OpenSegments::key(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // Example: "/rec//a/./b/" becomes "/rec/a/b", while a lone "/" is kept.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

void OpenSegments::add(const std::string& path) {
    std::lock_guard guard(m_lock);
    m_paths.insert(key(path));
}

void OpenSegments::remove(const std::string& path) {
    std::lock_guard guard(m_lock);
    if (const auto at = m_paths.find(key(path)); at != m_paths.end()) m_paths.erase(at);
}

bool OpenSegments::contains(const std::string& path) {
    std::lock_guard guard(m_lock);
    return m_paths.count(key(path)) > 0;
}

} // namespace pelorin
