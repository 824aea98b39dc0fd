/*
 * Makes H.264 test streams with the ffmpeg program, splits a stream file into one packet per frame
 * with FFmpeg's parser, and measures the CPU that one thread spends decoding and scaling those
 * packets. makeCameraStream writes the file that splitFrames reads back. decodeFloor then hands
 * each Frame, in order, to one or more FloorStream objects, and each of them owns its own decoder,
 * scaler and output buffer. Only the calling thread's CPU clock is read, so only work done on that
 * thread is counted.
 */
#include "stream_file.h"

#include "bench/support/cpu_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace korrin::bench {

bool makeCameraStream(const std::string& path, int width, int height, const char* bitrate, int seconds) {
    char command[1024];
    std::snprintf(
        command, sizeof command,
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=%dx%d:rate=25 -t %d -c:v libx264 -preset fast "
        "-profile:v main -bf 0 -g 50 -keyint_min 50 -sc_threshold 0 -b:v %s -maxrate %s -bufsize %s "
        "-pix_fmt yuv420p -f h264 '%s'",
        width, height, seconds, bitrate, bitrate, bitrate, path.c_str());
    // std::system runs the command through the shell, and any status other than zero, including
    // ffmpeg's own error exit, gives false.
    return std::system(command) == 0;
}

// The whole file is read into memory. The codec context is allocated only because av_parser_parse2
// takes one, and it is never opened.
std::vector<Frame> splitFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::vector<Frame> frames;
    const uint8_t* at = bytes.data();
    int left = static_cast<int>(bytes.size());
    // The first passes feed the bytes that are left, and the parser consumes `used` of them. Once
    // none are left, the flushing passes give null and 0 to release the last buffered frame, until
    // a pass yields nothing. An empty or unreadable file leaves `left` at 0, so flushing starts at
    // once and the result is empty.
    for (bool flushing = false;;) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, flushing ? nullptr : at,
                                          flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // `out` points into the parser's own buffer, which the next call may reuse, so the bytes
        // are copied. The key flag comes from what the parser saw in this frame.
        if (outSize > 0) frames.push_back({std::vector<uint8_t>(out, out + outSize), parser->key_frame == 1});
        if (flushing) {
            if (outSize == 0) break;
            continue;
        }
        at += used;
        left -= used;
        flushing = left == 0;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return frames;
}

namespace {

// One stream's decoder and scaler, as the floor runs them.
class FloorStream {
  public:
    // thread_count 1 keeps the decode on the calling thread, which is the only thread whose CPU
    // decodeFloor reads.
    FloorStream(int width, int height)
        : m_width(width), m_height(height), m_out(static_cast<size_t>(width) * height * 4) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(codec);
        m_context->thread_count = 1;
        avcodec_open2(m_context, codec, nullptr);
    }
    ~FloorStream() {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }
    FloorStream(const FloorStream&) = delete;
    FloorStream& operator=(const FloorStream&) = delete;

    // The packet borrows the frame's bytes without copying them. Each frame that is ready
    // afterwards is scaled into m_out, overwriting the previous one. sws_getCachedContext builds
    // the scaler on the first decoded frame and keeps it while the sizes and format stay the same.
    void take(const Frame& f) {
        m_packet->data = const_cast<uint8_t*>(f.data.data());
        m_packet->size = static_cast<int>(f.data.size());
        avcodec_send_packet(m_context, m_packet);
        uint8_t* dst[4] = {m_out.data()};
        const int dstStride[4] = {m_width * 4};
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height,
                                         AVPixelFormat(m_frame->format), m_width, m_height, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride);
        }
    }

  private:
    int m_width, m_height;
    std::vector<uint8_t> m_out;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = av_packet_alloc();
    AVFrame* m_frame = av_frame_alloc();
    SwsContext* m_sws = nullptr;
};

} // namespace

// The decoders are built before the clock starts, so their setup is not counted. Example: 500
// frames at 25 fps are 20 s of video, and 2 streams make 40 stream-seconds, so 4 CPU seconds give
// 0.1. With RealTime, frame k waits until start + k/fps, and sleeping uses no thread CPU.
double decodeFloor(const std::vector<Frame>& frames, int width, int height, double fps, Pacing pacing,
                   int streams) {
    std::vector<std::unique_ptr<FloorStream>> decoders;
    for (int i = 0; i < streams; ++i)
        decoders.push_back(std::make_unique<FloorStream>(width, height));
    const double begin = ::cpu_time::threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < frames.size(); ++k) {
        if (pacing == Pacing::RealTime)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(static_cast<int64_t>(k * 1e6 / fps)));
        for (auto& decoder : decoders)
            decoder->take(frames[k]);
    }
    const double used = ::cpu_time::threadCpuSeconds() - begin;
    return used / (double(streams) * double(frames.size()) / fps);
}

} // namespace korrin::bench
