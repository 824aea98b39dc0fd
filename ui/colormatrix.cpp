/*
 * Implements ApplyColorMatrix. Each pixel, taken as straight ARGB, becomes the row vector (r, g,
 * b, a, 1) in 0..1. That vector is multiplied by the 5 x 5 matrix, and the first four results,
 * rounded and clamped, form the new pixel.
 */
#include "ui/colormatrix.h"

#include <algorithm>
#include <cmath>

namespace pelorin {
namespace {

int toByte(float unit) {
    // For example 1.05 gives 267.75, rounded to 268 and clamped to 255; any negative result
    // becomes 0.
    return std::clamp(static_cast<int>(std::lround(unit * 255.0f)), 0, 255);
}

} // namespace

QImage ApplyColorMatrix(const QImage& image, const ColorMatrix& m) {
    // Working on unpremultiplied colour lets the matrix see the true colour of translucent pixels;
    // the final conversion premultiplies again.
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb px = line[x];
            const float in[5] = {qRed(px) / 255.0f, qGreen(px) / 255.0f, qBlue(px) / 255.0f,
                                 qAlpha(px) / 255.0f, 1.0f};
            float out[4] = {};
            // The fifth matrix column is never read. With kHotMatrix, red 0.5 becomes 0.5 * 1.05 +
            // 1 * 0.05 = 0.575, i.e. 147.
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 5; ++row)
                    out[column] += in[row] * m[row][column];
            line[x] = qRgba(toByte(out[0]), toByte(out[1]), toByte(out[2]), toByte(out[3]));
        }
    }
    return straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace pelorin
