// An output stream as the exports see it. The base versions do nothing and return 0.
#pragma once

#include "audrel/wave_format.h"

namespace audrel {

class SoundRoot {
  public:
    virtual ~SoundRoot() = default;
    // Queues one block of PCM bytes.
    virtual int SetSoundData(const char* /*data*/, int /*length*/) { return 0; }
    virtual void Close() {}
    // Opens the stream for the format with blocks (buffers) of `size` bytes.
    virtual int Open(const WaveFormat* /*format*/, int /*size*/) { return 0; }
    virtual int CreateNotify() { return 0; }
    // Body of a worker thread for streams that need one.
    virtual void NotifyThread() {}
};

} // namespace audrel
