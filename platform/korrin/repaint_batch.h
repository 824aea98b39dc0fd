// Repaints that decode threads ask for, gathered so that pictures finished close together are painted
// in one pass of the GUI thread.
//
// The first request after a quiet spell is served at once. While pictures keep coming, passes are at
// least kRepaintGapMs apart: with many panes the GUI thread wakes, repaints the window and flushes it
// once for several pictures instead of once for each. A single 25 fps pane never waits.
#pragma once

#include <memory>

namespace korrin {

class PictureExchange;

inline constexpr int kRepaintGapMs = 10;

// Any thread; the exchange's view is updated on the GUI thread.
void requestRepaint(std::shared_ptr<PictureExchange> exchange);

} // namespace korrin
