// 5 x 5 colour matrices applied per pixel, as the image buttons use them for
// their hot and disabled looks.
#pragma once

#include <QImage>

#include <array>

namespace pelorin {

// Rows apply to R, G, B, A and a constant 1 (the translation row); a pixel
// (r, g, b, a, 1), each in 0..1, times the matrix gives the new pixel.
using ColorMatrix = std::array<std::array<float, 5>, 5>;

// Hot (mouse over): 5 % brighter plus a 5 % lift.
inline constexpr ColorMatrix kHotMatrix = {{
    {1.05f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.05f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.05f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.05f, 0.05f, 0.05f, 0.0f, 1.0f},
}};

// Disabled: luminance grey, alpha kept.
inline constexpr ColorMatrix kDisabledMatrix = {{
    {0.3f, 0.3f, 0.3f, 0.0f, 0.0f},
    {0.59f, 0.59f, 0.59f, 0.0f, 0.0f},
    {0.11f, 0.11f, 0.11f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
}};

// The image with every pixel passed through the matrix (on straight, not
// premultiplied, colour; results clamped to 0..255 and rounded). The result
// is Format_ARGB32_Premultiplied, ready to draw.
QImage ApplyColorMatrix(const QImage& image, const ColorMatrix& matrix);

} // namespace pelorin
