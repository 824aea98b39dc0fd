// A recorded H.264 clip that a camera loops instead of its drawn scene: an
// Annex-B file cut into access units once, shared by every session of the
// camera. Each key frame carries SPS and PPS (taken from the clip's first key
// frame where the file leaves them out), so a viewer can start at any of them.
#pragma once

#include "wire.h"

#include <memory>
#include <string>
#include <vector>

namespace camsim {

struct Clip {
    struct Unit {
        Bytes bytes;
        bool key = false;
    };
    std::vector<Unit> units; // starts with a key frame
};

// Empty (with `error` set) when the file cannot be read or holds no key frame.
std::shared_ptr<const Clip> loadClip(const std::string& path, std::string& error);

// One session's place in a clip.
class ClipCursor {
  public:
    explicit ClipCursor(std::shared_ptr<const Clip> clip) : m_clip(std::move(clip)) {}
    // The next access unit, looping at the end.
    const Bytes& next(bool& key);
    // The next unit is the key frame that starts the current group of pictures.
    void forceKeyFrame();

  private:
    std::shared_ptr<const Clip> m_clip;
    size_t m_next = 0;
};

} // namespace camsim
