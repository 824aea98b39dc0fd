// Helpers shared by the page tests: waiting while the GUI runs, reading
// camsim's frame number from a picture, the page's controls by id.
#pragma once

#include "playback/replay.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// camsim draws the frame number in rows 16-31 of the picture: a white and
// a black block, then 24 bits, each block 1/40 of the width.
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

inline std::vector<std::string> rowTexts(const RePlay& page) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.RecordList()->topLevelItemCount(); ++i)
        rows.push_back(page.RecordList()->topLevelItem(i)->text(0).toStdString());
    return rows;
}

inline QString labelText(const RePlay& page, int id) {
    return static_cast<QLabel*>(page.Control(id))->text();
}

} // namespace pelorin::test
