// Offscreen widgets and helpers for driving players in tests.
#pragma once

#include "MMPlayer.h"
#include "test_stream.h"

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace korrin::test {

// Processes GUI events until `done` holds or `ms` pass; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int ms = 5000);

MMPlayerStats statsOf(int handle);

// A shown top-level widget of the given size, standing in for a pane's video area.
std::unique_ptr<QWidget> makePane(int width = 480, int height = 270);

QImage grab(QWidget& widget);

// Feeds frames [from, to), never more than a few ahead of the decoder; returns how many were refused.
int feed(int handle, const std::vector<EncodedFrame>& frames, size_t from = 0, size_t to = SIZE_MAX);

// Waits until the player has painted its newest picture, then reads the number the widget shows.
int shownNumber(int handle, QWidget& widget);

} // namespace korrin::test
