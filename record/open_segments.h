// The segment files being written right now, so that the disk clean-up
// never removes one. A writer enters its file before creating it and leaves
// after closing it; the clean-up holds the lock while it looks at and
// removes one entry, and a new segment's folders and file are made under the
// same lock, so a day folder is never removed between the two.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace pelorin {

class OpenSegments {
  public:
    static OpenSegments& instance();

    std::recursive_mutex& lock() { return m_lock; }
    void add(const std::string& path);
    void remove(const std::string& path);
    bool contains(const std::string& path);

    // The form paths are compared in: lexically normal, no trailing '/'.
    static std::string key(const std::string& path);

  private:
    std::recursive_mutex m_lock;
    std::multiset<std::string> m_paths;
};

} // namespace pelorin
