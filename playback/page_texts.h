// The page's own status texts for what the user text table has no words
// for (a device that stops answering, a file that cannot be played), in
// the same two languages and chosen by the same rule.
#pragma once

namespace pelorin {

enum class PageText {
    SearchNoAnswer, // %d: the step that got no usable reply
    SearchNotSent,  // the search request could not be sent
    PlayRefused,    // %d: the device's result
    PlayNoAnswer,   // the device did not answer the play request
    ConnectionLost, // the session ended during playback
    FileMissing,    // %s: the path
    FileUnplayable, // %s: the path
};

// UTF-8 text (a printf format where noted) in the current language.
const char* PageTextOf(PageText text);

} // namespace pelorin
