// The frame number camsim draws into its pictures, read back from a picture
// as a pane shows it.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>

namespace pelorin::test {

// A white and a black block, then 24 bits, each block 1/40 of the width, in
// the picture's rows 16-31 of the stream's height; the player stretches the
// picture over the video area.
inline std::optional<uint32_t> readFrameNumberRow(const QImage& shown, int streamHeight) {
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() < 80) return std::nullopt;
    const int y = image.height() * 24 / streamHeight;
    const double block = image.width() / 40.0;
    const auto bit = [&](int b) { return qGray(image.pixel(int(block * (b + 0.5)), y)) > 128; };
    if (!bit(0) || bit(1)) return std::nullopt;
    uint32_t n = 0;
    for (int b = 0; b < 24; ++b)
        n = (n << 1) | (bit(2 + b) ? 1u : 0u);
    return n;
}

} // namespace pelorin::test
