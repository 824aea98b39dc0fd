/*
 * Helpers that let a test drive a player from the GUI thread: they poll the player's statistics
 * while pumping Qt events, create shown widgets to play into, and grab widgets as RGB32 images.
 * feed paces input against those statistics, and shownNumber waits until every frame given has
 * been accounted for before grabbing. Reading the stripe number off the grab links what the player
 * was fed to what it painted.
 */
#include "player_fixture.h"

#include <QElapsedTimer>
#include <QThread>

namespace korrin::test {

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // Events are processed for at most 5 ms per turn, and the 1 ms sleep keeps the poll from
        // spinning a core while the player's threads work.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

MMPlayerStats statsOf(int handle) {
    MMPlayerStats s{};
    MMPlayer_GetStats(handle, &s);
    return s;
}

std::unique_ptr<QWidget> makePane(int width, int height) {
    auto pane = std::make_unique<QWidget>();
    pane->resize(width, height);
    pane->show();
    return pane;
}

QImage grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int feed(int handle, const std::vector<EncodedFrame>& frames, size_t from, size_t to) {
    int refused = 0;
    for (size_t i = from; i < frames.size() && i < to; ++i) {
        // Paced like a camera that the decoder keeps up with, so the live policy drops nothing.
        waitUntil([&] {
            const MMPlayerStats s = statsOf(handle);
            // The backlog is frames taken in but neither handled nor dropped; input waits while
            // four or more are outstanding.
            return s.videoIn - s.videoHandled - s.videoDropped < 4;
        });
        // Each nonzero return from the player counts as one refusal.
        refused += MMPlayer_InputVideo(handle, frames[i].data.data(), static_cast<int>(frames[i].data.size()),
                                       0, 0, frames[i].key ? 1 : 0) != 0;
    }
    return refused;
}

int shownNumber(int handle, QWidget& widget) {
    waitUntil([&] {
        const MMPlayerStats s = statsOf(handle);
        // All input is settled once every frame taken in was either handled or dropped.
        return s.videoHandled + s.videoDropped == s.videoIn;
    });
    // Grabbing paints the view, which takes the newest picture.
    return readNumber(grab(widget));
}

} // namespace korrin::test
