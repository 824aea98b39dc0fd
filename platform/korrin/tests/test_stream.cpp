/*
 * Makes small test streams by painting each frame's number as stripes and encoding with libx264 or
 * libx265. The encoder is set to give one packet per frame at once (no B-frames, zero-latency
 * tuning, one thread), with key frames only where they are forced. readNumber and isBlack read the
 * results back from grabbed images.
 */
#include "test_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <stdexcept>

// Under ThreadSanitizer: the x265 encoder that makes the H.265 test streams synchronises its own
// worker threads in ways the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    // Suppresses race reports from inside the x265 library only.
    return "race:libx265.so\n";
}

namespace korrin::test {

namespace {

constexpr int kStripes = 8;

void paintNumber(AVFrame* frame, int number) {
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            // For example, at width 640, columns 0..79 show bit 7 and columns 560..639 show bit 0.
            const int bit = kStripes - 1 - x * kStripes / frame->width;
            // Luma 235 and 16 are the white and black of limited-range video.
            frame->data[0][y * frame->linesize[0] + x] = (number >> bit) & 1 ? 235 : 16;
        }
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < frame->height / 2; ++y)
            for (int x = 0; x < frame->width / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = 128;
}

void collect(AVCodecContext* context, AVPacket* packet, std::vector<EncodedFrame>& out) {
    // Drains every packet ready so far; each one is copied out together with its key flag before
    // the packet is unreferenced.
    while (avcodec_receive_packet(context, packet) == 0) {
        out.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                       (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet);
    }
}

} // namespace

std::vector<EncodedFrame> makeStream(Codec codec, int count, int gop, int first, int width, int height) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec == Codec::H264 ? "libx264" : "libx265");
    if (!encoder) throw std::runtime_error("no encoder");
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    context->framerate = {25, 1};
    // Scene cuts are switched off in the encoder options, so with a minimum interval of 1, key
    // frames come only at the frames forced below.
    context->gop_size = gop;
    context->max_b_frames = 0;
    context->thread_count = 1;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    if (codec == Codec::H264)
        av_opt_set(context->priv_data, "x264-params", "keyint_min=1:scenecut=0", 0);
    else
        av_opt_set(context->priv_data, "x265-params", "log-level=error:scenecut=0:min-keyint=1", 0);
    if (avcodec_open2(context, encoder, nullptr) < 0) throw std::runtime_error("encoder did not open");

    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    // An alignment of 0 lets libavutil choose the alignment for the current CPU.
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<EncodedFrame> out;
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold the frame's buffers, so the frame is made writable before it
        // is painted again.
        av_frame_make_writable(frame);
        paintNumber(frame, first + i);
        frame->pts = i;
        // Every gop-th frame is forced to be a key frame, for example frames 0, 10 and 20 with gop
        // 10.
        frame->pict_type = i % gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(context, frame);
        collect(context, packet, out);
    }
    // A null frame flushes the encoder so that its last packets are collected.
    avcodec_send_frame(context, nullptr);
    collect(context, packet, out);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

int readNumber(const QImage& picture) {
    int number = 0;
    const int y = picture.height() / 2;
    for (int s = 0; s < kStripes; ++s) {
        // Samples the centre of each stripe on the middle row. At width 480, these are x = 30, 90,
        // ..., 450.
        const int x = (2 * s + 1) * picture.width() / (2 * kStripes);
        const int grey = qGray(picture.pixel(x, y));
        // A middle grey means the sample is not clearly on a dark or light stripe, so no number is
        // returned.
        if (grey > 40 && grey < 215) return -1;
        number = number << 1 | (grey >= 128 ? 1 : 0);
    }
    return number;
}

bool isBlack(const QImage& picture) {
    // Samples every seventh pixel in both directions and ignores alpha.
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0) return false;
    return true;
}

} // namespace korrin::test
