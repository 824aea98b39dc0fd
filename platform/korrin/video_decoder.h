// One FFmpeg decoder for one stream, single-threaded and without frame delay.
#pragma once

#include "nal_scan.h"

#include <cstddef>
#include <cstdint>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace korrin {

class VideoDecoder {
  public:
    enum class Result { Picture, NoPicture, Corrupt };

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens a fresh decoder for the codec; false when FFmpeg has none.
    bool open(VideoCodec codec);
    VideoCodec codec() const { return m_codec; }
    // Leaves out the in-loop deblocking filter from the next frame on: invisible once the picture is
    // shrunk to well under its size, and about a fifth of the decode time.
    void setSkipLoopFilter(bool skip);

    // Decodes one frame. On Picture, frame() holds it until the next call (the caller may move the
    // reference out); its pts is `stamp`.
    // Corrupt covers refused input and pictures the decoder had to patch up.
    Result decode(const uint8_t* data, size_t size, int64_t stamp);
    AVFrame* frame() { return m_frame; }

  private:
    void release();
    // Gives the packet a reference to a buffer of ours holding the data. Without one, FFmpeg
    // allocates a buffer and copies the data into it for every frame.
    bool fillPacket(const uint8_t* data, size_t size);

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVBufferRef* m_buffer = nullptr; // reused while the decoder keeps no reference to it
    VideoCodec m_codec = VideoCodec::Unknown;
};

} // namespace korrin
