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
double decodeFloor(const std::vector<Frame>& frames, int width, int height, double fps);

} // namespace korrin::bench
