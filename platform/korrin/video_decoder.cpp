#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace korrin {

VideoDecoder::VideoDecoder() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

VideoDecoder::~VideoDecoder() {
    release();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

void VideoDecoder::release() {
    avcodec_free_context(&m_context);
    m_codec = VideoCodec::Unknown;
}

bool VideoDecoder::open(VideoCodec codec) {
    release();
    const AVCodec* decoder = nullptr;
    if (codec == VideoCodec::H264)
        decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    else if (codec == VideoCodec::H265)
        decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!decoder || !m_packet || !m_frame) return false;
    m_context = avcodec_alloc_context3(decoder);
    if (!m_context) return false;
    // One thread per small stream costs least CPU and adds no frames of delay.
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(m_context, decoder, nullptr) < 0) {
        release();
        return false;
    }
    m_codec = codec;
    return true;
}

void VideoDecoder::setSkipLoopFilter(bool skip) {
    if (m_context) m_context->skip_loop_filter = skip ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

VideoDecoder::Result VideoDecoder::decode(const uint8_t* data, size_t size, int64_t stamp) {
    if (!m_context) return Result::Corrupt;
    av_frame_unref(m_frame);
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = static_cast<int>(size);
    m_packet->pts = stamp;
    const int sent = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Result::Corrupt;
    const int got = avcodec_receive_frame(m_context, m_frame);
    if (got == AVERROR(EAGAIN)) return Result::NoPicture;
    if (got < 0) return Result::Corrupt;
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) return Result::Corrupt;
    return Result::Picture;
}

} // namespace korrin
