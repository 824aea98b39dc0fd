// Streams for the player's tests, encoded in the test with libavcodec (x264 or x265): frame n shows
// its number as eight vertical stripes, white for a set bit, most significant bit on the left.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace korrin::test {

struct EncodedFrame {
    std::vector<uint8_t> data;
    bool key = false;
};

enum class Codec { H264, H265 };

// `count` frames numbered first..first+count-1, a key frame every `gop` frames, no B-frames.
std::vector<EncodedFrame> makeStream(Codec codec, int count, int gop, int first = 0, int width = 640,
                                     int height = 360);

// Reads the stripe number back from a picture of any size; -1 when a stripe is neither dark nor light.
int readNumber(const QImage& picture);

// True when every sampled pixel is black.
bool isBlack(const QImage& picture);

} // namespace korrin::test
