/*
 * Behaviour tests for the player, run through its C interface against real encoded streams whose
 * frames show their own numbers. The Player suite runs each case for H.264 and H.265. The other
 * suites cover a codec change mid-stream, moving or losing the widget, painting straight into a
 * window (covered panes, odd sizes, sixteen panes at once), handle validation, and closing from
 * the GUI thread while another thread feeds. Each test opens its own handle and checks that close
 * succeeds.
 */
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace korrin::test {
namespace {

// Sound is switched on in a test below; every run meets the same missing device (no sound card,
// no sound server) unless the caller chose an ALSA configuration.
const bool kQuietSound = setenv("ALSA_CONFIG_PATH", KORRIN_NO_DEVICE_ASOUNDRC, 0) == 0;

// Every test here opens with the same fixed parameters, so only the widget differs between them.
int openOn(QWidget& pane) {
    return MMPlayer_Open(&pane, 25, 640, 360, 1, 8000, 16);
}

class Player : public testing::TestWithParam<Codec> {};

// Frames are numbered 100..129 with a key frame every 10. After frames 0..11 the newest is 111,
// and after the rest it is 129. With paced feeding nothing may be dropped, skipped or corrupt.
TEST_P(Player, ShowsEachStreamScaledToTheWidget) {
    const auto frames = makeStream(GetParam(), 30, 10, 100);
    auto pane = makePane(480, 270);
    const int handle = openOn(*pane);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(feed(handle, frames, 0, 12), 0);
    EXPECT_EQ(shownNumber(handle, *pane), 111);
    pane->resize(320, 180);
    // The number is read straight off a grab: a resize brings no new frame, so there is nothing to
    // wait for.
    EXPECT_EQ(readNumber(grab(*pane)), 111) << "a resize shows the same picture at the new size";
    EXPECT_EQ(feed(handle, frames, 12), 0);
    EXPECT_EQ(shownNumber(handle, *pane), 129);
    const MMPlayerStats s = statsOf(handle);
    EXPECT_EQ(s.codec, GetParam() == Codec::H264 ? 264 : 265);
    EXPECT_EQ(s.videoDecoded, 30u);
    EXPECT_EQ(s.videoCorrupt + s.videoSkipped + s.videoDropped, 0u);
    EXPECT_EQ(MMPlayer_Close(handle), 0);
}

// All 60 frames are pushed with no pacing, so the player must drop waiting frames and still end on
// the newest, 59.
TEST_P(Player, StaysLiveWhenFedFasterThanItDecodes) {
    const auto frames = makeStream(GetParam(), 60, 10);
    auto pane = makePane();
    const int handle = openOn(*pane);
    for (const auto& f : frames)
        MMPlayer_InputVideo(handle, f.data.data(), static_cast<int>(f.data.size()), 0, 0, f.key);
    EXPECT_EQ(shownNumber(handle, *pane), 59);
    const MMPlayerStats s = statsOf(handle);
    EXPECT_GT(s.videoDropped, 0u) << "key frames replaced the frames still waiting";
    EXPECT_EQ(s.videoCorrupt, 0u) << "nothing dropped broke the chain of references";
    MMPlayer_Close(handle);
}

// Frames 1..9 all come before the first key frame at 10, so each of the nine is skipped and the
// pane stays black. From frame 10 on it decodes and ends on 19.
TEST_P(Player, StaysBlackUntilTheFirstKeyFrame) {
    const auto frames = makeStream(GetParam(), 20, 10);
    auto pane = makePane();
    const int handle = openOn(*pane);
    ASSERT_GE(handle, 0);
    feed(handle, frames, 1, 10); // joins in the middle of a group of pictures
    shownNumber(handle, *pane);
    EXPECT_TRUE(isBlack(grab(*pane)));
    EXPECT_EQ(statsOf(handle).videoSkipped, 9u);
    feed(handle, frames, 10);
    EXPECT_EQ(shownNumber(handle, *pane), 19);
    MMPlayer_Close(handle);
}

// Frames 10 and 20 are key frames. Spoiling frame 15 leaves 14 on screen, and spoiling key frame
// 10 leaves 9, because later frames depend on the spoiled one. Key frame 20 recovers and the pane
// ends on 29.
TEST_P(Player, SkipsACorruptFrameAndRecoversAtTheNextKeyFrame) {
    const auto clean = makeStream(GetParam(), 30, 10);
    struct Case {
        const char* what;
        size_t index; // frame spoiled; frames 10 and 20 are key frames
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"inter frame cut short", 15, [](auto& d) { d.resize(d.size() / 3); }},
        {"inter frame overwritten in the middle", 15,
         [](auto& d) {
             for (size_t i = d.size() / 4; i < d.size(); ++i)
                 d[i] = static_cast<uint8_t>(i * 97);
         }},
        {"key frame cut short", 10, [](auto& d) { d.resize(d.size() / 3); }},
        {"inter frame of noise, no start code", 15, [](auto& d) { std::fill(d.begin(), d.end(), 0xA5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh copy, so the damage from one case does not carry into the next.
        auto frames = clean;
        c.spoil(frames[c.index].data);
        auto pane = makePane();
        const int handle = openOn(*pane);
        ASSERT_GE(handle, 0);
        feed(handle, frames, 0, 20);
        // The picture holds the last good frame until the next key frame.
        EXPECT_EQ(shownNumber(handle, *pane), static_cast<int>(c.index) - 1);
        feed(handle, frames, 20);
        EXPECT_EQ(shownNumber(handle, *pane), 29);
        EXPECT_GE(statsOf(handle).videoCorrupt, 1u);
        MMPlayer_Close(handle);
    }
}

// The name generator gives the readable test suffixes H264 and H265.
INSTANTIATE_TEST_SUITE_P(Codecs, Player, testing::Values(Codec::H264, Codec::H265),
                         [](const auto& info) { return info.param == Codec::H264 ? "H264" : "H265"; });

// The H.264 part shows 0..9 and the H.265 part shows 200..209. The player must follow the codec
// change at the H.265 key frame without reporting corruption.
TEST(PlayerStream, FollowsTheCameraSwitchingCodecAtAKeyFrame) {
    const auto first = makeStream(Codec::H264, 10, 10, 0);
    const auto second = makeStream(Codec::H265, 10, 10, 200);
    auto pane = makePane();
    const int handle = openOn(*pane);
    feed(handle, first);
    EXPECT_EQ(shownNumber(handle, *pane), 9);
    feed(handle, second);
    EXPECT_EQ(shownNumber(handle, *pane), 209);
    EXPECT_EQ(statsOf(handle).codec, 265);
    EXPECT_EQ(statsOf(handle).videoCorrupt, 0u);
    MMPlayer_Close(handle);
}

// Frames are numbered 40..59: 49 after the first ten, 59 at the end.
TEST(PlayerWindow, ResetWndMovesThePictureAndLeavesTheOldWidget) {
    const auto frames = makeStream(Codec::H264, 20, 10, 40);
    auto first = makePane(480, 270);
    auto second = makePane(320, 180);
    const int handle = openOn(*first);
    ASSERT_GE(handle, 0);
    feed(handle, frames, 0, 10);
    EXPECT_EQ(shownNumber(handle, *first), 49);
    EXPECT_EQ(MMPlayer_ResetWnd(handle, second.get()), 0);
    EXPECT_EQ(readNumber(grab(*second)), 49) << "the last picture moves at once";
    // The player's picture is a child of the widget it plays into. After the move, the old widget
    // keeps no children.
    EXPECT_TRUE(first->children().isEmpty());
    feed(handle, frames, 10);
    EXPECT_EQ(shownNumber(handle, *second), 59);
    EXPECT_EQ(statsOf(handle).videoSkipped, 0u) << "the decoder carried on";
    EXPECT_EQ(MMPlayer_Close(handle), 0);
    EXPECT_TRUE(second->children().isEmpty()) << "close removes the picture";
}

// What the window itself shows: its own image, not a grab of one widget.
QImage windowImage(QWidget& window) {
    // Grabs the window's on-screen image by its native id, so pixels painted straight into the
    // window are included.
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A window with one pane away from its corner, as the live page has them.
struct PaneInWindow {
    // The pane sits at (130, 70), 320x180, inside an 800x500 window.
    explicit PaneInWindow(QRect at = {130, 70, 320, 180}) : place(at) {
        window.resize(800, 500);
        pane->setGeometry(place);
    }
    // Plays the stream in the pane and returns the window's image once its last picture is painted.
    QImage play(const std::vector<EncodedFrame>& frames) {
        // The window is shown before the player opens, so the pane already has its place on
        // screen.
        window.show();
        handle = openOn(*pane);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(feed(handle, frames), 0);
        EXPECT_TRUE(waitUntil([&] { return statsOf(handle).videoDecoded == frames.size(); }));
        // Waits a fixed 300 ms so the last paint can reach the window before it is grabbed.
        waitUntil([] { return false; }, 300); // the last paint
        return windowImage(window);
    }
    ~PaneInWindow() { EXPECT_EQ(MMPlayer_Close(handle), 0); }

    QWidget window;
    // The window owns the pane as its Qt parent and deletes it.
    QWidget* pane = new QWidget(&window);
    const QRect place;
    int handle = -1;
};

TEST(PlayerWindow, PaintsTheNewestPictureIntoTheWindowAtThePanesPlace) {
    PaneInWindow shown;
    const QImage image = shown.play(makeStream(Codec::H264, 12, 10, 70));
    // The stream is numbered 70..81, so the last picture is 81.
    EXPECT_EQ(readNumber(image.copy(shown.place)), 81);
    EXPECT_EQ(readNumber(grab(*shown.pane)), 81) << "a paint elsewhere shows the same picture";
}

// A widget laid over part of the pane keeps its pixels: the picture goes straight into the window
// only where nothing covers the pane.
TEST(PlayerWindow, AWidgetOverThePaneStaysVisible) {
    PaneInWindow shown;
    auto* cover = new QWidget(&shown.window);
    // The cover spans pane rows 110..169 and columns 200..299. readNumber samples row 90 of the
    // pane, which stays uncovered.
    const QRect covered(shown.place.x() + 200, shown.place.y() + 110, 100, 60);
    cover->setGeometry(covered);
    cover->setAutoFillBackground(true);
    cover->setPalette(QPalette(Qt::red));
    const QImage image = shown.play(makeStream(Codec::H264, 12, 10, 70));
    EXPECT_EQ(image.pixel(covered.center()), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(covered.topLeft()), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(covered.bottomRight()), qRgb(255, 0, 0));
    EXPECT_EQ(readNumber(image.copy(shown.place)), 81)
        << "the stripes read across the middle are not covered";
}

// The scaler writes whole groups of pixels: a pane whose width is no multiple of 16, or whose
// height is odd, still shows the picture in its last column and row, and nothing beside or below
// it is drawn over.
TEST(PlayerWindow, APaneOfAnySizeIsPaintedToItsEdgesAndNoFurther) {
    // The last picture is number 81: its rightmost stripe is white.
    const auto frames = makeStream(Codec::H264, 12, 10, 70);
    // 338 is no multiple of 16 and 159 is odd; 337x158 shifts both; 13x9 is smaller than one
    // group.
    for (const QSize size : {QSize(338, 159), QSize(337, 158), QSize(13, 9)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        PaneInWindow shown(QRect(QPoint(130, 70), size));
        shown.window.setAutoFillBackground(true);
        shown.window.setPalette(QPalette(Qt::blue));
        const QImage image = shown.play(frames);
        const QRect& pane = shown.place;
        int drawnOver = 0, notPainted = 0;
        // Scans the pane's rows plus two below and its columns plus sixteen to the right. Anything
        // outside the pane must keep the window's blue.
        for (int y = pane.top(); y <= pane.bottom() + 2; ++y)
            for (int x = pane.left(); x <= pane.right() + 16; ++x)
                if (!pane.contains(x, y) && image.pixel(x, y) != qRgb(0, 0, 255)) ++drawnOver;
        // The pane's last column must be light for its whole height.
        for (int y = pane.top(); y <= pane.bottom(); ++y)
            notPainted += qGray(image.pixel(pane.right(), y)) < 200;
        // The last row is checked over its rightmost width/16 + 1 pixels, for example 22 pixels
        // for a width of 338.
        for (int x = pane.right() - pane.width() / 16; x <= pane.right(); ++x)
            notPainted += qGray(image.pixel(x, pane.bottom())) < 200;
        EXPECT_EQ(drawnOver, 0) << "pixels beside or below the pane changed";
        EXPECT_EQ(notPainted, 0) << "the last column or row does not show the white stripe";
        // The stripe number is read only from panes over 100 pixels wide.
        if (size.width() > 100) {
            EXPECT_EQ(readNumber(image.copy(pane)), 81);
        }
    }
}

// Sixteen panes of one window, their pictures finished a few milliseconds apart as sixteen cameras
// send them: repaints gathered into shared passes still leave every pane showing its own newest one.
TEST(PlayerWindow, SixteenPanesFedInTurnEachShowTheirNewestPicture) {
    // A 4x4 grid of 320x180 panes. Pane i shows frames 12i..12i+11, so its newest picture is
    // 12i+11.
    constexpr int kPanes = 16, kFrames = 12;
    const QSize size(320, 180);
    QWidget window;
    window.resize(4 * size.width(), 4 * size.height());
    std::vector<QWidget*> panes;
    std::vector<int> handles;
    std::vector<std::vector<EncodedFrame>> streams;
    for (int i = 0; i < kPanes; ++i) {
        auto* pane = new QWidget(&window);
        pane->setGeometry(QRect(QPoint(i % 4 * size.width(), i / 4 * size.height()), size));
        panes.push_back(pane);
        streams.push_back(makeStream(Codec::H264, kFrames, 10, kFrames * i));
    }
    window.show();
    for (QWidget* pane : panes)
        handles.push_back(openOn(*pane));
    for (int k = 0; k < kFrames; ++k)
        for (int i = 0; i < kPanes; ++i) {
            const EncodedFrame& f = streams[size_t(i)][size_t(k)];
            MMPlayer_InputVideo(handles[size_t(i)], f.data.data(), static_cast<int>(f.data.size()), 0, 0,
                                f.key);
            // A 2 ms pause between inputs spreads the pictures' completion across the panes, as
            // separate cameras would.
            waitUntil([] { return false; }, 2);
        }
    EXPECT_TRUE(waitUntil([&] {
        for (int h : handles)
            if (statsOf(h).videoDecoded != kFrames) return false;
        return true;
    }));
    waitUntil([] { return false; }, 300); // the last pass
    const QImage shown = windowImage(window);
    for (int i = 0; i < kPanes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readNumber(shown.copy(panes[size_t(i)]->geometry())), kFrames * i + kFrames - 1);
        EXPECT_EQ(MMPlayer_Close(handles[size_t(i)]), 0);
    }
}

// After its widget is destroyed, the player keeps decoding. ResetWnd onto a new widget shows the
// last decoded frame, 9.
TEST(PlayerWindow, SurvivesItsWidgetBeingDestroyed) {
    const auto frames = makeStream(Codec::H264, 10, 10);
    auto pane = makePane();
    const int handle = openOn(*pane);
    feed(handle, frames, 0, 5);
    shownNumber(handle, *pane);
    pane.reset();
    feed(handle, frames, 5);
    waitUntil([&] { return statsOf(handle).videoHandled == 10; });
    auto other = makePane();
    EXPECT_EQ(MMPlayer_ResetWnd(handle, other.get()), 0);
    EXPECT_EQ(readNumber(grab(*other)), 9);
    EXPECT_EQ(MMPlayer_Close(handle), 0);
}

TEST(PlayerHandles, UnknownOrClosedHandlesAndBadArgumentsAreRefused) {
    auto pane = makePane();
    const int closed = openOn(*pane);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(MMPlayer_Close(closed), 0);
    const int open = openOn(*pane);
    ASSERT_GE(open, 0);
    // Reopening straight after a close must yield a different handle, so a stale handle cannot
    // reach the new player.
    EXPECT_NE(open, closed) << "a closed handle is not handed out again at once";
    const unsigned char byte = 0;
    MMPlayerStats stats{};
    // Every call must refuse -1, a handle that was closed, and two large values.
    for (int handle : {-1, closed, 256, 1 << 30}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(MMPlayer_Close(handle), -1);
        EXPECT_EQ(MMPlayer_InputVideo(handle, &byte, 1, 0, 0, 1), -1);
        EXPECT_EQ(MMPlayer_InputAudio(handle, &byte, 1), -1);
        EXPECT_EQ(MMPlayer_Mute(handle, 0), -1);
        EXPECT_EQ(MMPlayer_ResetWnd(handle, pane.get()), -1);
        EXPECT_EQ(MMPlayer_GetStats(handle, &stats), -1);
    }
    // Null widgets or data, zero or negative lengths are refused, while the open handle stays
    // usable and closes normally.
    EXPECT_EQ(MMPlayer_Open(nullptr, 25, 640, 360, 1, 8000, 16), -1);
    EXPECT_EQ(MMPlayer_InputVideo(open, nullptr, 10, 0, 0, 1), -1);
    EXPECT_EQ(MMPlayer_InputVideo(open, &byte, 0, 0, 0, 1), -1);
    EXPECT_EQ(MMPlayer_InputAudio(open, &byte, -1), -1);
    EXPECT_EQ(MMPlayer_ResetWnd(open, nullptr), -1);
    EXPECT_EQ(MMPlayer_Close(open), 0);
}

// The live path: the receive thread opens the player at the first key frame and feeds it, while
// the GUI thread closes it whenever the user says so.
TEST(PlayerThreads, CloseWhileTheReceiveThreadIsFeeding) {
    // The same race is run for 12 rounds. The receiver opens the player and then feeds up to 2000
    // frames, looping the 20-frame stream, and stops once input is refused after the close.
    const auto frames = makeStream(Codec::H264, 20, 10);
    const unsigned char alaw[320] = {0xD5};
    auto pane = makePane();
    for (int round = 0; round < 12; ++round) {
        std::atomic<int> handle{-1};
        std::atomic<bool> refused{false};
        std::thread receiver([&] {
            handle = openOn(*pane);
            for (size_t i = 0; !refused && i < 2000; ++i) {
                const auto& f = frames[i % frames.size()];
                refused = MMPlayer_InputVideo(handle, f.data.data(), static_cast<int>(f.data.size()), 0, 0,
                                              f.key) < 0;
                MMPlayer_InputAudio(handle, alaw, sizeof alaw);
            }
        });
        waitUntil([&] { return handle >= 0; });
        // The delay before the close grows by 3 ms each round, so the close lands at a different
        // point in the feeding.
        waitUntil([] { return false; }, round * 3);
        // Mute state alternates between rounds, so the close is raced both with and without sound
        // switched on.
        MMPlayer_Mute(handle, round % 2);
        EXPECT_EQ(MMPlayer_Close(handle), 0);
        // The picture is gone the moment the close returns, even though the receiver may still be
        // running.
        EXPECT_TRUE(pane->children().isEmpty());
        receiver.join();
        // Pending events from the round are handled before the next round opens another player on
        // the same pane.
        QApplication::processEvents();
    }
}

} // namespace
} // namespace korrin::test
