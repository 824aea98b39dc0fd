// A 5x7 bitmap font (digits, capitals and a little punctuation) for the
// texts the simulated cameras draw into their pictures.
#pragma once

#include "yuv.h"

#include <string_view>

namespace camsim {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Draws `text` with its top-left corner at (x, y), each font pixel as a
// scale x scale square; characters advance by 6 * scale. Lower case is drawn
// as upper case, unknown characters as '?'. Returns the x after the text.
int drawText(Yuv& pic, int x, int y, int scale, std::string_view text, uint8_t luma);

} // namespace camsim
