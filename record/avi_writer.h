// An AVI file of one recording segment: a compressed video stream and a PCM
// audio stream, written sample by sample as frames arrive, with an index at
// the end.
//
// Every sample goes to the file with one write call, so what has been
// written survives the process being killed. At every key frame the headers
// are brought up to date in place: a file whose writer never closed it is a
// valid AVI (without an index) up to its last key frame, and readers that
// scan the data find the samples after it too.
//
// A file stays below kAviSizeLimit (1 GiB, where the classic AVI format
// ends): a write that would pass it is refused, and NearLimit() says when
// the caller should start a new file at its next key frame.
#pragma once

#include "device/device_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {

constexpr uint64_t kAviSizeLimit = uint64_t(1) << 30;

// Video stream parameters: FOURCC (first character in the low byte), size,
// bit count and frames per second.
struct aviVidStreamInfo {
    uint32_t fourcc = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t bitCount = 24;
    int32_t rate = 25;
};

// Audio stream parameters.
struct auInfo {
    int16_t formatTag = 1;
    int32_t handler = 0;
    int32_t channels = 1;
    int32_t sampleRate = 8000;
    int32_t bitsPerSample = 16;
};

constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

class AviWriter : public SegmentRecorder {
  public:
    AviWriter() = default;
    ~AviWriter() override;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates the file (".avi" is appended unless the name ends in it); an
    // existing file of that name is deleted first. False when it cannot be.
    bool Open(const char* path);
    bool CreateVideoStream(const aviVidStreamInfo& info);
    bool CreateAudioStream(const auInfo& info);
    // A non-key frame before the first key frame is skipped (success): every
    // file begins with a key frame. A failed write leaves the counters.
    bool WriteVideo(const uint8_t* data, uint32_t length, bool key) override;
    bool WriteAudio(const uint8_t* data, uint32_t length) override;
    // Writes the index and the final headers, and closes the file.
    void Close() override;
    bool NearLimit() const override;

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    uint16_t width() const { return m_video.width; }
    uint16_t height() const { return m_video.height; }
    int32_t videoCount() const { return m_videoCount; }
    int32_t audioCount() const { return m_audioCount; }
    uint64_t fileSize() const { return m_size; }
    // errno of the last failed write, 0 when none failed.
    int lastError() const { return m_lastError; }
    // The clock (milliseconds) of the frames as they arrive. With it the
    // headers carry the frame rate measured over the whole segment once it
    // spans a second or more, so that the pictures keep pace with the sound;
    // before that, the rate given at creation.
    void SetFrameClock(std::function<uint32_t()> tickMs) { m_frameClock = std::move(tickMs); }
    int32_t frameRate() const;

    // The largest file, and how far below it NearLimit() starts to hold
    // (a group of pictures must fit in between).
    void setSizeLimit(uint64_t limit, uint64_t margin) {
        m_limit = limit;
        m_margin = margin;
    }

  private:
    struct IndexEntry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset; // of the chunk header, from the "movi" tag
        uint32_t size;
    };

    std::vector<uint8_t> buildHeaders(bool final) const;
    bool writeHeaders(bool final);
    bool writeChunk(uint32_t chunkId, const uint8_t* data, uint32_t length, uint32_t flags);
    bool writeIndex();

    int m_fd = -1;
    std::string m_path;
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    aviVidStreamInfo m_video;
    auInfo m_audio;
    // Where the "movi" list starts; 0 until the headers are on disk.
    uint64_t m_moviStart = 0;
    uint64_t m_size = 0;
    uint64_t m_limit = kAviSizeLimit;
    uint64_t m_margin = kAviSizeLimit / 16;
    int32_t m_videoCount = 0;
    int32_t m_audioCount = 0;
    uint64_t m_audioBytes = 0;
    uint32_t m_largestVideo = 0;
    uint32_t m_largestAudio = 0;
    int m_lastError = 0;
    std::function<uint32_t()> m_frameClock;
    uint32_t m_firstFrameTick = 0;
    uint32_t m_lastFrameTick = 0;
    std::vector<IndexEntry> m_index;
};

} // namespace pelorin
