/*
 * Writes an AVI file at explicit offsets: a 2048-byte header block at the start, sample chunks
 * appended at m_size, then an idx1 index on Close. Open creates the file and registers it with
 * OpenSegments. The stream setup calls must come before the first sample, because the first chunk
 * writes the headers and sets m_moviStart, and after that no stream can be added. Index entries
 * stay in memory until Close. The header block is rewritten in place on the first chunk, at each
 * key frame and on Close, where the RIFF size is patched last.
 */
#include "record/avi_writer.h"

#include "device/little_endian.h"
#include "record/open_segments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pelorin {
namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kVideoChunk = FourCC("00dc");
constexpr uint32_t kAudioChunk = FourCC("01wb");
// The first sample starts here; the space between the headers and the
// sample list is a JUNK chunk.
constexpr uint32_t kFirstChunkOffset = 2048;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kMainHeaderSize = 56;
constexpr uint32_t kVideoFormatSize = 44;
constexpr uint32_t kAudioFormatSize = 18;

// Appends little-endian fields to a byte block.
class Bytes {
  public:
    explicit Bytes(std::vector<uint8_t>& out) : m_out(out) {}
    void u32(uint32_t v) { put(v); }
    void i32(int32_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void i16(int16_t v) { put(v); }
    void fourcc(const char (&code)[5]) { u32(FourCC(code)); }
    void zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }
    // Starts a LIST (or chunk) whose size is filled in by end().
    std::size_t begin(const char (&id)[5]) {
        // Writes the id and a zero size and returns the offset just past the size field; end()
        // later stores there the count of bytes added since. Example: on an empty vector begin
        // returns 8, and after four more bytes end writes 4 at offset 4.
        fourcc(id);
        u32(0);
        return m_out.size();
    }
    void end(std::size_t start) { PutLE<uint32_t>(&m_out[start - 4], uint32_t(m_out.size() - start)); }

  private:
    template <typename T> void put(T v) {
        uint8_t b[sizeof(T)];
        PutLE<T>(b, v);
        m_out.insert(m_out.end(), b, b + sizeof(T));
    }
    std::vector<uint8_t>& m_out;
};

void streamHeader(Bytes& b, const char (&type)[5], uint32_t handler, uint32_t scale, uint32_t rate,
                  uint32_t length, uint32_t sampleSize, uint16_t width, uint16_t height) {
    // Writes the tag and size, then exactly the 56 bytes that kStreamHeaderSize declares. Width
    // and height go in the last two 16-bit fields, after two zeros.
    b.fourcc("strh");
    b.u32(kStreamHeaderSize);
    b.fourcc(type);
    b.u32(handler);
    b.u32(0); // flags
    b.u16(0); // priority
    b.u16(0); // language
    b.u32(0); // initial frames
    b.u32(scale);
    b.u32(rate);
    b.u32(0); // start
    b.u32(length);
    b.u32(0); // suggested buffer size
    b.u32(0); // quality
    b.u32(sampleSize);
    b.i16(0);
    b.i16(0);
    b.i16(int16_t(width));
    b.i16(int16_t(height));
}

bool endsWithAvi(const std::string& path) {
    if (path.size() < 4) return false;
    // Only the exact lower- or upper-case suffix matches, so "cam.Avi" becomes "cam.Avi.avi".
    const std::string tail = path.substr(path.size() - 4);
    return tail == ".avi" || tail == ".AVI";
}

// Writes all of `parts` at `at`, continuing after short writes; false with
// errno set.
bool writeAll(int fd, iovec* parts, int count, uint64_t at) {
    while (count > 0) {
        const ssize_t n = ::pwritev(fd, parts, count, off_t(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write of zero bytes would loop forever, so it is reported as EIO instead.
            errno = EIO;
            return false;
        }
        std::size_t done = std::size_t(n);
        at += done;
        // Drops fully written parts and trims the first partial one, changing the caller's iovec
        // array. With parts of 8, 100 and 1 bytes and 50 bytes written, the first part goes and
        // the second starts 42 bytes in with 58 left.
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return true;
}

bool pwriteAll(int fd, const uint8_t* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

} // namespace

AviWriter::~AviWriter() {
    Close();
}

bool AviWriter::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    std::string name = path;
    if (!endsWithAvi(name)) name += ".avi";
    // Deleting, registering and creating all happen under the OpenSegments lock, which
    // DoRemoveDirectory also takes before unlinking. So the clean-up cannot remove the new file
    // before it is registered.
    std::lock_guard guard(OpenSegments::instance().lock());
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return false;
    OpenSegments::instance().add(name);
    // O_EXCL makes the create fail if another file appeared since the unlink; the registration is
    // then taken back.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        OpenSegments::instance().remove(name);
        return false;
    }
    m_fd = fd;
    m_path = name;
    return true;
}

bool AviWriter::CreateVideoStream(const aviVidStreamInfo& info) {
    // Each stream can be added once, only while the file is open and before the first chunk has
    // written the headers.
    if (m_fd < 0 || m_moviStart != 0 || m_hasVideo) return false;
    m_video = info;
    // A rate of at least 1 keeps the microseconds-per-frame division in buildHeaders away from
    // zero.
    if (m_video.rate <= 0) m_video.rate = 1;
    m_hasVideo = true;
    return true;
}

bool AviWriter::CreateAudioStream(const auInfo& info) {
    if (m_fd < 0 || m_moviStart != 0 || m_hasAudio) return false;
    if (info.channels <= 0 || info.sampleRate <= 0 || info.bitsPerSample <= 0) return false;
    m_audio = info;
    m_hasAudio = true;
    return true;
}

std::vector<uint8_t> AviWriter::buildHeaders(bool final) const {
    std::vector<uint8_t> out;
    out.reserve(kFirstChunkOffset);
    Bytes b(out);
    b.fourcc("RIFF");
    // The RIFF size counts everything after its first 8 bytes. Before any sample, the file is
    // taken as 2048 bytes long.
    b.u32(uint32_t(std::max<uint64_t>(m_size, kFirstChunkOffset) - 8));
    b.fourcc("AVI ");
    const std::size_t hdrl = b.begin("LIST");
    b.fourcc("hdrl");
    b.fourcc("avih");
    b.u32(kMainHeaderSize);
    const int32_t rate = frameRate();
    // Microseconds per frame: a rate of 25 gives 40000.
    b.u32(m_hasVideo ? uint32_t(1000000 / rate) : 0);
    b.u32(0); // max bytes per second
    b.u32(0); // padding granularity
    b.u32(final && !m_index.empty() ? kAvifHasIndex : 0);
    b.u32(uint32_t(m_videoCount));
    b.u32(0); // initial frames
    b.u32(uint32_t(m_hasVideo) + uint32_t(m_hasAudio));
    b.u32(std::max(m_largestVideo, m_largestAudio) + 8);
    b.u32(m_hasVideo ? m_video.width : 0);
    b.u32(m_hasVideo ? m_video.height : 0);
    b.zeros(16);
    if (m_hasVideo) {
        const std::size_t strl = b.begin("LIST");
        b.fourcc("strl");
        streamHeader(b, "vids", m_video.fourcc, 1, uint32_t(rate), uint32_t(m_videoCount), 0, m_video.width,
                     m_video.height);
        b.fourcc("strf");
        b.u32(kVideoFormatSize);
        // The 40-byte bitmap header holds size, width, height, one plane, bit count, compression,
        // image size and four zero fields. Four more zeros follow to reach the 44 bytes declared.
        b.u32(40);
        b.i32(m_video.width);
        b.i32(m_video.height);
        b.u16(1);
        b.u16(uint16_t(m_video.bitCount));
        b.u32(m_video.fourcc);
        // Image size in bytes: for example, 640 by 480 at 24 bits gives 921600.
        b.u32(uint32_t(m_video.width) * m_video.height * uint32_t(m_video.bitCount) / 8);
        b.zeros(16 + 4);
        b.end(strl);
    }
    if (m_hasAudio) {
        // Example: 1 channel of 16 bits gives blocks of 2 bytes, so 8000 Hz gives 16000 bytes per
        // second. The stream length is counted in blocks, and the max with 1 prevents a division
        // by zero when a block rounds to 0 bytes.
        const uint32_t blockAlign = uint32_t(m_audio.channels * m_audio.bitsPerSample / 8);
        const uint32_t bytesPerSecond = uint32_t(m_audio.sampleRate) * blockAlign;
        const std::size_t strl = b.begin("LIST");
        b.fourcc("strl");
        streamHeader(b, "auds", uint32_t(m_audio.handler), blockAlign, bytesPerSecond,
                     uint32_t(m_audioBytes / std::max<uint32_t>(blockAlign, 1)), blockAlign, 0, 0);
        b.fourcc("strf");
        b.u32(kAudioFormatSize);
        b.i16(m_audio.formatTag);
        b.u16(uint16_t(m_audio.channels));
        b.u32(uint32_t(m_audio.sampleRate));
        b.u32(bytesPerSecond);
        b.u16(uint16_t(blockAlign));
        b.u16(uint16_t(m_audio.bitsPerSample));
        b.u16(0);
        b.end(strl);
    }
    b.end(hdrl);
    const std::size_t junk = b.begin("JUNK");
    // The padding makes the JUNK chunk end at 2036, so "LIST", its size and "movi" fill 2036 to
    // 2048 and the first sample starts at kFirstChunkOffset.
    b.zeros(kFirstChunkOffset - 12 - out.size());
    b.end(junk);
    b.fourcc("LIST");
    // The movi size counts the "movi" tag and every chunk: m_size minus 2044, which is 4 before
    // any sample.
    b.u32(uint32_t(std::max<uint64_t>(m_size, kFirstChunkOffset) - (kFirstChunkOffset - 4)));
    b.fourcc("movi");
    return out;
}

bool AviWriter::writeHeaders(bool final) {
    const bool first = m_moviStart == 0;
    if (first) {
        // m_moviStart is the offset of the movi LIST. It and m_size are set before the headers are
        // built so that the sizes in them come out right.
        m_moviStart = kFirstChunkOffset - 12;
        m_size = kFirstChunkOffset;
    }
    const std::vector<uint8_t> headers = buildHeaders(final);
    if (pwriteAll(m_fd, headers.data(), headers.size(), 0)) return true;
    m_lastError = errno;
    // On a failed first write both go back to 0, so the next chunk tries again and Close deletes
    // the file.
    if (first) m_moviStart = m_size = 0;
    return false;
}

bool AviWriter::writeChunk(uint32_t chunkId, const uint8_t* data, uint32_t length, uint32_t flags) {
    if (m_moviStart == 0 && !writeHeaders(false)) return false;
    // Chunks are padded to an even length: 101 bytes take 102, with one zero byte after the data.
    const uint32_t padded = length + (length & 1);
    // The chunk, its index entry and the index chunk's own header must fit.
    if (m_size + 8 + padded + (m_index.size() + 1) * 16 + 8 > m_limit) {
        m_lastError = EFBIG;
        return false;
    }
    uint8_t head[8];
    PutLE<uint32_t>(head, chunkId);
    PutLE<uint32_t>(head + 4, length);
    uint8_t pad = 0;
    iovec parts[3] = {{head, 8}, {const_cast<uint8_t*>(data), length}, {&pad, padded - length}};
    if (!writeAll(m_fd, parts, padded != length ? 3 : 2, m_size)) {
        m_lastError = errno;
        // Take back a partly written chunk: the file ends after the last
        // whole sample.
        if (::ftruncate(m_fd, off_t(m_size)) != 0) m_lastError = errno;
        return false;
    }
    // The offset is counted from the "movi" tag at m_moviStart + 8, so the first chunk, at 2048,
    // gets offset 4.
    m_index.push_back({chunkId, flags, uint32_t(m_size - (m_moviStart + 8)), length});
    m_size += 8 + padded;
    return true;
}

bool AviWriter::WriteVideo(const uint8_t* data, uint32_t length, bool key) {
    if (m_fd < 0 || !m_hasVideo) return false;
    if (!key && m_videoCount == 0) return true;
    if (!writeChunk(kVideoChunk, data, length, key ? kAviifKeyFrame : 0)) return false;
    // The ticks are read only after the chunk is on disk; the first written frame fixes the start
    // of the measured span.
    if (m_frameClock) {
        m_lastFrameTick = m_frameClock();
        if (m_videoCount == 0) m_firstFrameTick = m_lastFrameTick;
    }
    ++m_videoCount;
    m_largestVideo = std::max(m_largestVideo, length);
    // A key frame is a checkpoint: the headers on disk then describe every
    // sample written so far.
    if (key) writeHeaders(false);
    return true;
}

bool AviWriter::WriteAudio(const uint8_t* data, uint32_t length) {
    if (m_fd < 0 || !m_hasAudio) return false;
    if (!writeChunk(kAudioChunk, data, length, 0)) return false;
    ++m_audioCount;
    m_audioBytes += length;
    m_largestAudio = std::max(m_largestAudio, length);
    return true;
}

int32_t AviWriter::frameRate() const {
    // Unsigned subtraction keeps the span right across a wrap of the 32-bit tick. Example: 251
    // frames over 10000 ms give 250 * 1000 / 10000 = 25 frames per second.
    const uint32_t span = m_lastFrameTick - m_firstFrameTick;
    if (!m_frameClock || m_videoCount < 2 || span < 1000) return m_video.rate;
    return std::max<int32_t>(1, int32_t(std::lround((m_videoCount - 1) * 1000.0 / span)));
}

bool AviWriter::NearLimit() const {
    // The pending index counts too. The min keeps the subtraction from going below zero when the
    // margin exceeds the limit. With the defaults, this holds once the file and index pass 960
    // MiB.
    return m_size + m_index.size() * 16 > m_limit - std::min(m_margin, m_limit);
}

bool AviWriter::writeIndex() {
    // An idx1 chunk with 16 bytes per sample: id, flags, offset from the movi tag and unpadded
    // size.
    std::vector<uint8_t> index(8 + m_index.size() * 16);
    PutLE<uint32_t>(index.data(), FourCC("idx1"));
    PutLE<uint32_t>(index.data() + 4, uint32_t(m_index.size() * 16));
    uint8_t* at = index.data() + 8;
    for (const IndexEntry& e : m_index) {
        PutLE<uint32_t>(at, e.chunkId);
        PutLE<uint32_t>(at + 4, e.flags);
        PutLE<uint32_t>(at + 8, e.offset);
        PutLE<uint32_t>(at + 12, e.size);
        at += 16;
    }
    iovec part{index.data(), index.size()};
    // The index goes right after the last chunk. m_size is not advanced, so Close adds the index
    // length itself when it patches the RIFF size.
    if (!writeAll(m_fd, &part, 1, m_size)) {
        m_lastError = errno;
        if (::ftruncate(m_fd, off_t(m_size)) != 0) m_lastError = errno;
        return false;
    }
    return true;
}

void AviWriter::Close() {
    if (m_fd >= 0) {
        // A file opened with streams but no samples still gets its headers here.
        if (m_moviStart == 0) writeHeaders(false);
        // The sizes in the headers cover the samples; the index follows them.
        const bool indexed = m_moviStart != 0 && !m_index.empty() && writeIndex();
        if (m_moviStart != 0) {
            // Without a written index, the entries are dropped so that the final headers do not
            // claim one.
            if (!indexed) m_index.clear();
            writeHeaders(true);
            if (indexed) {
                // The RIFF size covers the index too.
                uint8_t riffSize[4];
                // The whole file less 8: m_size plus the idx1 header and entries, minus the RIFF
                // tag and size.
                PutLE<uint32_t>(riffSize, uint32_t(m_size + 8 + m_index.size() * 16 - 8));
                pwriteAll(m_fd, riffSize, 4, 4);
            }
        }
        ::close(m_fd);
        // A file whose headers never reached the disk is no AVI: leave none.
        if (m_moviStart == 0) ::unlink(m_path.c_str());
        OpenSegments::instance().remove(m_path);
    }
    // Everything a new Open needs is reset; lastError, the size limit and margin, and the frame
    // clock stay.
    m_fd = -1;
    m_path.clear();
    m_hasVideo = m_hasAudio = false;
    m_moviStart = m_size = 0;
    m_videoCount = m_audioCount = 0;
    m_audioBytes = 0;
    m_largestVideo = m_largestAudio = 0;
    m_firstFrameTick = m_lastFrameTick = 0;
    m_index.clear();
}

} // namespace pelorin
