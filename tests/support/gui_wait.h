// Helpers for tests that run widgets: waiting while the GUI thread keeps
// running, and reading camsim's frame number back from a picture.
#pragma once

#include <QApplication>
#include <QImage>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace pelorin::test {

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// camsim draws the frame number in rows 16-31 of the stream's picture: a
// white and a black block, then 24 bits, each block 1/40 of the width. The
// picture may be scaled: `streamHeight` is the stream's own height.
inline std::optional<uint32_t> readFrameNumber(const QImage& picture, int streamHeight) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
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
