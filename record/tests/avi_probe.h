// What FFmpeg's own tools read from a recorded file: the ffprobe figures of
// its streams, and the frame numbers camsim drew into the decoded pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::test {

struct AviProbe {
    bool ok = false;
    std::string videoCodec, videoTag;
    int width = 0, height = 0;
    long videoFrames = -1; // frames read by counting
    double videoSeconds = 0;
    std::string audioCodec;
    int sampleRate = 0, channels = 0;
    long audioChunks = -1;
    double audioSeconds = 0;     // sum of the audio packets' durations
    std::string firstVideoFlags; // ffprobe's flags of the first video packet, "K__" for a key frame
    std::string text;            // the compact ffprobe output, for messages
};

// Output of a shell command (stdout), or "" when it failed to start.
std::string RunCommand(const std::string& command);

AviProbe ProbeAvi(const std::string& path);

// Decodes the video with ffmpeg and reads camsim's frame number from each
// picture (0 where none can be read).
std::vector<uint32_t> DecodedFrameNumbers(const std::string& path, int width, int height);

// The files below `folder`, sorted by path.
std::vector<std::string> FilesBelow(const std::string& folder);

} // namespace pelorin::test
