// Camera-like test streams made with the ffmpeg program, and split into frames with FFmpeg's parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korrin::bench {

struct Frame {
    std::vector<uint8_t> data;
    bool key = false;
};

// Main profile, no B-frames, a key frame every 50 frames, 25 fps; false when ffmpeg failed.
bool makeCameraStream(const std::string& path, int width, int height, const char* bitrate, int seconds);

std::vector<Frame> splitFrames(const std::string& path);

// FFmpeg's own single-threaded decode plus a bilinear scale to width x height
// of the frames: CPU seconds per second of video at `fps`, in this thread.
// Flat out by default; `paced` takes one frame every 1/fps seconds and sleeps
// in between, as a player does, so its caches go cold between frames as a
// player's do (a reference, not the floor: its sleep costs nothing here).
// `streams` decoders each take every frame in turn, in this one thread.
enum class Pacing { FlatOut, RealTime };
double decodeFloor(const std::vector<Frame>& frames, int width, int height, double fps,
                   Pacing pacing = Pacing::FlatOut, int streams = 1);

} // namespace korrin::bench
