// The peer a Linux user has without this viewer: one ffplay window per
// stream, on an Xvfb display of its own, looping the same clip.
#pragma once

#include <string>

// CPU seconds per stream-second of `streams` ffplay windows of
// width x height, measured over `seconds` after a short settling time; a
// negative value when ffplay or Xvfb is missing or did not start.
double ffplayPeerCpu(const std::string& clip, int streams, int width, int height, double seconds);
