// Waits for a condition while the GUI thread's events keep running (players
// paint and widgets' timers fire there), for tests and benchmarks.
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace pelorin::test {

inline bool WaitWhileGuiRuns(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

} // namespace pelorin::test
