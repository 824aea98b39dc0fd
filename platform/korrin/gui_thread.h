// Runs work on the GUI thread: at once when already there, otherwise queued in call order.
#pragma once

#include <functional>

namespace korrin {

bool onGuiThread();
void runOnGui(std::function<void()> work);

} // namespace korrin
