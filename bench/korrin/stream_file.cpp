#include "stream_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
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
    return std::system(command) == 0;
}

std::vector<Frame> splitFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::vector<Frame> frames;
    const uint8_t* at = bytes.data();
    int left = static_cast<int>(bytes.size());
    for (bool flushing = false;;) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, flushing ? nullptr : at,
                                          flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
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

double decodeFloor(const std::vector<Frame>& frames, int width, int height, double fps, Pacing pacing) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    uint8_t* dst[4] = {out.data()};
    const int dstStride[4] = {width * 4};
    timespec begin{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < frames.size(); ++k) {
        const Frame& f = frames[k];
        if (pacing == Pacing::RealTime)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(static_cast<int64_t>(k * 1e6 / fps)));
        packet->data = const_cast<uint8_t*>(f.data.data());
        packet->size = static_cast<int>(f.data.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                       height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        }
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    const double used = double(end.tv_sec - begin.tv_sec) + double(end.tv_nsec - begin.tv_nsec) / 1e9;
    return used / (double(frames.size()) / fps);
}

} // namespace korrin::bench
