/*
 * Wraps a single-threaded FFmpeg H.264 decoder that takes one access unit per call and returns the
 * picture it yields, if any. frameNumber reads the number carried in that picture's first plane.
 */
#include "h264_decoder.h"

#include "picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace camsim::test {

H264Decoder::H264Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_ctx = avcodec_alloc_context3(codec);
    m_ctx->thread_count = 1; // one picture out per access unit in
    avcodec_open2(m_ctx, codec, nullptr);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

H264Decoder::~H264Decoder() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

const AVFrame* H264Decoder::decode(std::vector<uint8_t> au) {
    // The packet points into the by-value vector, which lives until the call returns. The returned
    // frame is reused and overwritten by the next call.
    m_packet->data = au.data();
    m_packet->size = int(au.size());
    if (avcodec_send_packet(m_ctx, m_packet) != 0) return nullptr;
    return avcodec_receive_frame(m_ctx, m_frame) == 0 ? m_frame : nullptr;
}

std::optional<uint32_t> H264Decoder::frameNumber(std::vector<uint8_t> au) {
    const AVFrame* f = decode(std::move(au));
    if (!f) return std::nullopt;
    return readFrameNumber(f->data[0], f->width, f->linesize[0]);
}

} // namespace camsim::test
