// FFmpeg's H.264 decoder, one access unit at a time, for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace camsim::test {

class H264Decoder {
  public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;
    // The decoded picture of one access unit, or null.
    const AVFrame* decode(std::vector<uint8_t> au);
    // The frame number the picture carries, read back from its pixels.
    std::optional<uint32_t> frameNumber(std::vector<uint8_t> au);

  private:
    AVCodecContext* m_ctx;
    AVFrame* m_frame;
    AVPacket* m_packet;
};

} // namespace camsim::test
