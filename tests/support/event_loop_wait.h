// Waiting in a test while the GUI thread keeps running (players paint there,
// queued calls arrive there).
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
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

} // namespace pelorin::test
