// A planar 4:2:0 picture whose size is a whole number of 16x16 macroblocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsim {

struct Yuv {
    int width = 0;  // multiple of 16
    int height = 0; // multiple of 16
    std::vector<uint8_t> y, u, v;

    Yuv() = default;
    Yuv(int w, int h, uint8_t luma = 16)
        : width(w), height(h), y(size_t(w) * h, luma), u(size_t(w) * h / 4, 128), v(size_t(w) * h / 4, 128) {}
    int mbWidth() const { return width / 16; }
    int mbHeight() const { return height / 16; }
    void fillRect(int x, int y0, int w, int h, uint8_t luma);
};

inline int roundUpToMacroblock(int v) {
    return (v + 15) / 16 * 16;
}

} // namespace camsim
