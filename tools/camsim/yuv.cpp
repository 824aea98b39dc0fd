/*
 * Sets the luma of a rectangle clipped to the picture; chroma stays unchanged.
 */
#include "yuv.h"

#include <algorithm>
#include <cstring>

namespace camsim {

void Yuv::fillRect(int x, int y0, int w, int h, uint8_t luma) {
    int x1 = std::min(width, x + w), y1 = std::min(height, y0 + h);
    for (int row = std::max(0, y0); row < y1; ++row)
        for (int col = std::max(0, x); col < x1; ++col)
            y[size_t(row) * width + col] = luma;
}

} // namespace camsim
