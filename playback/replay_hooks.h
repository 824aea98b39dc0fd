// The engine's way into the playback page: one gate registered with the
// engine for the life of the program, through which the command receive
// thread and the playback data thread reach whichever page is attached.
// Detaching waits for calls in progress, so a page can go away while the
// engine's threads still run.
#pragma once

namespace pelorin {

class RePlay;

void AttachReplayPage(RePlay* page);
void DetachReplayPage(RePlay* page);

} // namespace pelorin
