/*
 * Wraps a libavcodec H.264 or HEVC decoder for one stream. open must succeed before decode, and
 * calling it again replaces any earlier context. Each decode copies the input into a reused,
 * zero-padded buffer, sends it as one packet and asks for one frame. The outcome is sorted into a
 * picture, no picture yet, or corrupt, with the frame left in m_frame. The packet and frame made
 * by the constructor live until destruction, and release frees only the codec context.
 */
#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <climits>
#include <cstring>

namespace korrin {

VideoDecoder::VideoDecoder() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

VideoDecoder::~VideoDecoder() {
    release();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    av_buffer_unref(&m_buffer);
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
    // Also fails when the constructor's packet or frame allocation failed.
    if (!decoder || !m_packet || !m_frame) return false;
    m_context = avcodec_alloc_context3(decoder);
    if (!m_context) return false;
    // One thread per small stream costs least CPU and adds no frames of delay.
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Makes bitstream errors fail the decode instead of being concealed, so damage is reported as
    // Corrupt.
    m_context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(m_context, decoder, nullptr) < 0) {
        release();
        return false;
    }
    m_codec = codec;
    return true;
}

void VideoDecoder::setSkipLoopFilter(bool skip) {
    // Does nothing until open has made a context; a later open starts again with the default
    // setting.
    if (m_context) m_context->skip_loop_filter = skip ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

bool VideoDecoder::fillPacket(const uint8_t* data, size_t size) {
    // Keeps the size plus padding within an int, which the packet size requires.
    if (size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    // A new buffer is needed when there is none, when a packet elsewhere still references it, or
    // when it is too small.
    if (!m_buffer || !av_buffer_is_writable(m_buffer) || size_t(m_buffer->size) < needed) {
        av_buffer_unref(&m_buffer);
        // Room to spare, so that the next larger key frame does not allocate again.
        m_buffer = av_buffer_alloc(needed + needed / 2);
        if (!m_buffer) return false;
    }
    std::memcpy(m_buffer->data, data, size);
    // The padding after the data is zeroed, as libavcodec requires for input.
    std::memset(m_buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet takes its own reference. Unreferencing it after sending makes the buffer writable
    // again for the next call, unless the decoder kept a reference.
    m_packet->buf = av_buffer_ref(m_buffer);
    if (!m_packet->buf) return false;
    m_packet->data = m_packet->buf->data;
    m_packet->size = static_cast<int>(size);
    return true;
}

VideoDecoder::Result VideoDecoder::decode(const uint8_t* data, size_t size, int64_t stamp) {
    if (!m_context) return Result::Corrupt;
    // Drops the previous picture before m_frame is reused.
    av_frame_unref(m_frame);
    if (!fillPacket(data, size)) return Result::Corrupt;
    m_packet->pts = stamp;
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    // EAGAIN on send is not treated as an error; a frame is still requested.
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Result::Corrupt;
    const int got = avcodec_receive_frame(m_context, m_frame);
    // The decoder needs more input before it can give a picture.
    if (got == AVERROR(EAGAIN)) return Result::NoPicture;
    if (got < 0) return Result::Corrupt;
    // A frame that decoded but is flagged with errors or as corrupt also counts as Corrupt.
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) return Result::Corrupt;
    return Result::Picture;
}

} // namespace korrin
