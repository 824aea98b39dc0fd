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

bool Yuv::sameMacroblock(const Yuv& o, int mbx, int mby) const {
    for (int row = 0; row < 16; ++row) {
        size_t at = size_t(mby * 16 + row) * width + mbx * 16;
        if (std::memcmp(&y[at], &o.y[at], 16) != 0) return false;
    }
    for (int row = 0; row < 8; ++row) {
        size_t at = size_t(mby * 8 + row) * (width / 2) + mbx * 8;
        if (std::memcmp(&u[at], &o.u[at], 8) != 0 || std::memcmp(&v[at], &o.v[at], 8) != 0) return false;
    }
    return true;
}

} // namespace camsim
