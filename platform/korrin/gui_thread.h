// Runs work on the GUI thread: at once when already there, otherwise queued in call order.
//
// Queued work waits in a list of our own, under our own mutex, and one posted event drains it: work
// from many players shares one event, and the hand-over is visible to ThreadSanitizer, which does not
// see inside Qt's own event queue.
#pragma once

#include <functional>

namespace korrin {

bool onGuiThread();
void runOnGui(std::function<void()> work);

} // namespace korrin
