// PortAudio is initialised once per user and shut down with the last one. Its set-up and stream
// opening are not thread-safe, so they all go through this lock.
#pragma once

#include <mutex>

namespace audrel {

std::mutex& PortAudioLock();

// Both expect PortAudioLock() to be held. Acquire returns PortAudio's error code (0 on success);
// only a successful Acquire is paired with a Release.
int AcquirePortAudio();
void ReleasePortAudio();

} // namespace audrel
