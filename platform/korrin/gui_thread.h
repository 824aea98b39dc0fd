// Runs work on the GUI thread: at once when already there, otherwise queued in call order.
//
// Queued work waits in a list of our own, under our own mutex, and one posted event drains it: work
// from many players shares one event, and the hand-over is visible to ThreadSanitizer, which does not
// see inside Qt's own event queue.
#pragma once

#include <functional>

namespace korrin {

// Makes the dispatcher on the GUI thread; call there before players start. Made by a decode thread
// instead, it would reach the GUI thread only through Qt's event queue, and ThreadSanitizer would
// see the GUI thread use an object made by another thread with nothing ordering the two.
void prepareGuiThread();
bool onGuiThread();
void runOnGui(std::function<void()> work);

} // namespace korrin
