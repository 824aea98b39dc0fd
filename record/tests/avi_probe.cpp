/*
 * Test helpers that run FFmpeg's command-line tools through popen and parse their text. ProbeAvi
 * makes three ffprobe calls: a compact per-stream summary read field by field, the audio packet
 * durations summed into seconds, and the flags of the first video packet. DecodedFrameNumbers
 * decodes the video into raw gray pictures and reads camsim's number from each one. FilesBelow
 * lists a tree's regular files in path order.
 */
#include "avi_probe.h"

#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace pelorin::test {
namespace {

// Compact lines look like "stream|index=0|codec_type=video|width=640"; the caller appends '|' so
// the last field ends too. start skips "|" and "=": "width" found at 20 gives a value starting at
// 27. A missing key gives "".
std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("|" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 2;
    return line.substr(start, line.find('|', start) - start);
}

// -1 for text that is not a number, such as "N/A" or "".
long number(const std::string& text) {
    try {
        return std::stol(text);
    } catch (...) {
        return -1;
    }
}

} // namespace

std::string RunCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[65536];
    std::size_t n;
    // Reads to end of file; a failing command still yields whatever it printed.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

AviProbe ProbeAvi(const std::string& path) {
    AviProbe p;
    p.text =
        RunCommand("ffprobe -v error -count_frames -show_entries "
                   "stream=index,codec_type,codec_name,codec_tag_string,width,height,sample_rate,channels,"
                   "duration,nb_read_frames -of compact '" +
                   path + "' 2>&1");
    std::istringstream lines(p.text);
    for (std::string line; std::getline(lines, line);) {
        // Without this '|' the last field would run to the end of the line, which also works, but
        // field expects a closing '|'.
        line += "|";
        if (field(line, "codec_type") == "video") {
            p.videoCodec = field(line, "codec_name");
            p.videoTag = field(line, "codec_tag_string");
            p.width = int(number(field(line, "width")));
            p.height = int(number(field(line, "height")));
            p.videoFrames = number(field(line, "nb_read_frames"));
            p.videoSeconds = std::atof(field(line, "duration").c_str());
            p.ok = true;
        } else if (field(line, "codec_type") == "audio") {
            p.audioCodec = field(line, "codec_name");
            p.sampleRate = int(number(field(line, "sample_rate")));
            p.channels = int(number(field(line, "channels")));
            p.audioChunks = number(field(line, "nb_read_frames"));
        }
    }
    const std::string durations = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries packet=duration -of csv=p=0 '" + path + "'");
    std::istringstream d(durations);
    long samples = 0;
    // Negative or unreadable durations add 0.
    for (std::string line; std::getline(d, line);)
        samples += std::max(0L, number(line));
    // Each duration unit is taken as one sample at 8000 Hz.
    p.audioSeconds = samples / 8000.0;
    const std::string flags =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "
                   "-read_intervals '%+#1' '" +
                   path + "'");
    p.firstVideoFlags = flags.substr(0, flags.find('\n'));
    return p;
}

std::vector<uint32_t> DecodedFrameNumbers(const std::string& path, int width, int height) {
    const std::string raw =
        RunCommand("ffmpeg -v error -threads 1 -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt gray -");
    // Gray is one byte per pixel, so a 640x360 frame is 230400 bytes; a trailing partial frame is
    // ignored, and a zero size gives no frames.
    const std::size_t frameSize = std::size_t(width) * std::size_t(height);
    std::vector<uint32_t> numbers;
    for (std::size_t at = 0; frameSize && at + frameSize <= raw.size(); at += frameSize)
        numbers.push_back(
            camsim::readFrameNumber(reinterpret_cast<const uint8_t*>(raw.data() + at), width, width)
                .value_or(0));
    return numbers;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code form ends the listing on a missing or unreadable folder instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path().string());
    // Sorted, HHMMSS names inside a day folder come in time order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace pelorin::test
