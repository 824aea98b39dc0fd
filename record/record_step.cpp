/*
 * Implements the per-frame recording step. Only at a key frame it checks whether the open segment
 * must be closed: it is older than recDuration, its writer is near its size limit, or the picture
 * size changed. When no segment is open, a new one is opened at a key frame, and then the frame is
 * written. Opening creates the day folder, picks a free file name and creates the file while
 * holding the OpenSegments lock, so the disk clean-up cannot remove the folder in between. Create
 * or write failures are kept per device in m_failures, logged once, and hold off new segments
 * until a retry tick; a key frame written without error clears them.
 */
#include "record/record_step.h"

#include "app/diagnostics.h"
#include "app/tick_count.h"
#include "record/avi_writer.h"
#include "record/disk_space.h"
#include "record/open_segments.h"

#include <g711.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace pelorin {
namespace {

// How long after a failure mayCreate refuses a new segment.
constexpr uint32_t kRetryMs = 1000;
// When every name from _1 to _99 is taken, freeName returns the plain name.
constexpr int kMaxNameSuffix = 99;

// lstat, not stat, so a symbolic link, even a dangling one, counts as taken.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A segment started in the same second as an earlier one of the same day
// folder gets a suffix instead of replacing that file: "HHMMSS_1.avi".
std::string freeName(const std::string& file) {
    // A name is taken when it is on disk or entered in OpenSegments, which covers a segment whose
    // file is not created yet.
    if (!exists(file) && !OpenSegments::instance().contains(file)) return file;
    // Strips the 4-character ".avi" that SegmentFile always appends: ".../080509.avi" gives
    // ".../080509", then ".../080509_1.avi".
    const std::string stem = file.substr(0, file.size() - 4);
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + ".avi";
        if (!exists(candidate) && !OpenSegments::instance().contains(candidate)) return candidate;
    }
    return file;
}

// Closes the device's segment; the caller holds its recorderLock.
void closeSegment(DeviceRecord& dev) {
    Trace("LiveAv::DesRecord 0x%llx\n", static_cast<unsigned long long>(uintptr_t(dev.recorder.get())));
    // dev.recorder is already empty while Close runs, and the writer is destroyed when this
    // function returns.
    std::unique_ptr<SegmentRecorder> recorder = std::move(dev.recorder);
    // A recStartSec of 0 goes with an empty recorder.
    dev.recStartSec = 0;
    if (recorder) recorder->Close();
}

bool sizeChanged(const DeviceRecord& dev) {
    // Only an AviWriter reports its size, so any other recorder never counts as changed; sizes are
    // compared as uint16_t, the type CreateRec stores.
    const auto* writer = dynamic_cast<const AviWriter*>(dev.recorder.get());
    return writer &&
           (writer->width() != uint16_t(dev.videoWidth) || writer->height() != uint16_t(dev.videoHeight));
}

} // namespace

RecordClock SystemRecordClock() {
    return {[] { return GetTickCount(); },
            [] {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                return local;
            }};
}

std::string DayFolder(const std::string& recPath, const std::string& name, const std::tm& time) {
    char date[32];
    // tm_year counts from 1900 and tm_mon from 0: year 124, month 2, day 3 gives "20240303".
    std::snprintf(date, sizeof date, "%04d%02d%02d", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday);
    // "/rec/" and "cam" give "/rec/cam/20240303", not "/rec//cam/...".
    const bool slash = !recPath.empty() && recPath.back() == '/';
    return recPath + (slash ? "" : "/") + name + "/" + date;
}

std::string SegmentFile(const std::string& dayFolder, const std::tm& time) {
    char file[32];
    // 08:05:09 gives "080509.avi".
    std::snprintf(file, sizeof file, "%02d%02d%02d.avi", time.tm_hour, time.tm_min, time.tm_sec);
    return dayFolder + "/" + file;
}

bool IsFolderName(const std::string& name) {
    // Rejects names that would point the device folder elsewhere or split it into several levels.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool CreateRec(DeviceRecord& dev, int width, int height, int rate, const char* path, uint32_t tickMs) {
    Trace("CreateRec %d : %d  rate=%d \n", width, height, rate);
    if (dev.recorder) closeSegment(dev);
    auto writer = std::make_unique<AviWriter>();
    // On failure dev.recorder is already empty and openSegment reports errno.
    if (!writer->Open(path)) return false;
    aviVidStreamInfo video;
    video.fourcc = FourCC("X264");
    video.width = uint16_t(width);
    video.height = uint16_t(height);
    video.bitCount = 24;
    video.rate = rate;
    writer->CreateVideoStream(video);
    writer->CreateAudioStream(auInfo{1, 38, 1, 8000, 16});
    dev.recorder = std::move(writer);
    // Whole seconds of the tick; operator() subtracts this from now / 1000 to get the segment's
    // age.
    dev.recStartSec = tickMs / 1000;
    return true;
}

void DesRecord(DeviceRecord& dev) {
    std::lock_guard lock(dev.recorderLock);
    closeSegment(dev);
}

RecordingStep::RecordingStep(ClientInfo& store, RecordClock clock)
    : m_store(store), m_clock(std::move(clock)) {}

// The signed difference survives the tick wrapping: with retryTick 100 and now 0xFFFFFFF0 the
// difference is -116, so the device keeps waiting.
bool RecordingStep::mayCreate(const DeviceRecord& dev, uint32_t now) {
    std::lock_guard lock(m_failureLock);
    const auto at = m_failures.find(&dev);
    if (at == m_failures.end() || !at->second.failed) return true;
    return int32_t(now - at->second.retryTick) >= 0;
}

// Only the first failure is logged; later ones just move retryTick a second past now.
void RecordingStep::failed(const DeviceRecord& dev, const std::string& what, uint32_t now) {
    bool first = false;
    {
        std::lock_guard lock(m_failureLock);
        Failure& f = m_failures[&dev];
        first = !f.failed;
        f.failed = true;
        f.retryTick = now + kRetryMs;
    }
    if (first)
        WriteLog("record: %s; recording of %s waits until it can write again\n", what.c_str(),
                 dev.name().c_str());
}

// Called after a key frame is written; erasing the entry makes the next failure log again.
void RecordingStep::succeeded(const DeviceRecord& dev, const std::string& path) {
    bool recovered = false;
    {
        std::lock_guard lock(m_failureLock);
        const auto at = m_failures.find(&dev);
        if (at != m_failures.end()) {
            recovered = at->second.failed;
            m_failures.erase(at);
        }
    }
    if (recovered) WriteLog("record: writing again to %s\n", path.c_str());
}

bool RecordingStep::openSegment(DeviceRecord& dev, uint32_t now) {
    const std::string name = dev.name();
    if (!IsFolderName(name)) {
        failed(dev, "the device name \"" + name + "\" cannot name a folder", now);
        return false;
    }
    const std::tm time = m_clock.localTime();
    const std::string day = DayFolder(m_store.recPath(), name, time);
    // The recursive lock covers folder creation, naming and file creation, so the clean-up never
    // removes the day folder or sees the name free in between.
    std::lock_guard folders(OpenSegments::instance().lock());
    MakeFolderChain(day.c_str());
    const std::string file = freeName(SegmentFile(day, time));
    if (!CreateRec(dev, dev.videoWidth, dev.videoHeight, dev.frameRate, file.c_str(), now)) {
        // errno is read right after the failed create, before other calls can change it.
        failed(dev, "cannot create " + file + " (" + std::strerror(errno) + ")", now);
        return false;
    }
    if (auto* writer = dynamic_cast<AviWriter*>(dev.recorder.get())) {
        // New frames are timed with the step's own clock, so an injected clock also drives the
        // file's timing.
        writer->SetFrameClock(m_clock.tickMs);
        if (m_sizeLimit > 0) writer->setSizeLimit(m_sizeLimit, m_sizeMargin);
    }
    return true;
}

void RecordingStep::write(DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload, uint32_t now) {
    // Precondition: dev.recorder is not null.
    SegmentRecorder& recorder = *dev.recorder;
    bool ok = true;
    if (head.avtype == kAvTypeAudio) {
        // One 16-bit sample per A-law byte; a frame longer than the buffer
        // is written as several chunks, so no sound is lost.
        thread_local int16_t pcm[kAudioConvertBytes / 2];
        // Buffer of 8192 samples: a 160-byte frame is one chunk; a 20000-byte frame is written as
        // 8192, 8192 and 3616 samples.
        for (uint32_t done = 0; ok && done < head.avlen;) {
            const uint32_t n = std::min<uint32_t>(head.avlen - done, kAudioConvertBytes / 2);
            G711Decode(payload + done, pcm, int(n), G711_ALAW);
            ok = recorder.WriteAudio(reinterpret_cast<const uint8_t*>(pcm), 2 * n);
            done += n;
        }
    } else {
        ok = recorder.WriteVideo(payload, head.avlen, head.avtype == kAvTypeKeyFrame);
    }
    if (ok) return;
    // Error number and path come only from an AviWriter; otherwise 0 and "".
    const auto* writer = dynamic_cast<const AviWriter*>(&recorder);
    const int error = writer ? writer->lastError() : 0;
    const std::string path = writer ? writer->path() : std::string();
    // Keep what the segment holds and start afresh once writing works again.
    closeSegment(dev);
    failed(dev, "cannot write " + path + " (" + std::strerror(error) + ")", now);
}

void RecordingStep::operator()(int, DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload) {
    // exchange lets only the first frame after recording stops take the lock and close the
    // segment.
    if (!(dev.recordOn && dev.liveOn && dev.frameRate > 0)) {
        if (dev.recording.exchange(false)) {
            std::lock_guard lock(dev.recorderLock);
            if (dev.recorder) {
                Trace("recvint DesRecord:\n");
                closeSegment(dev);
            }
        }
        return;
    }
    dev.recording = true;
    const uint32_t now = m_clock.tickMs();
    const bool key = head.avtype == kAvTypeKeyFrame;
    std::lock_guard lock(dev.recorderLock);
    if (key && dev.recorder) {
        // With recDuration 2 and a start at second 5000, a key frame at second 5003 gives 3 > 2
        // and cuts; since cuts wait for key frames, segments run a little over recDuration.
        const uint32_t seconds = now / 1000 - dev.recStartSec;
        if (seconds > uint32_t(m_store.recDuration()) || dev.recorder->NearLimit() || sizeChanged(dev))
            closeSegment(dev);
    }
    // A segment starts with a key frame: nothing before it is written, so
    // no file begins with sound or pictures that cannot be decoded.
    if (!dev.recorder) {
        // Frames are dropped while no segment is open, while a failure's retry tick has not come,
        // and when opening fails.
        if (!key || !mayCreate(dev, now) || !openSegment(dev, now)) return;
    }
    write(dev, head, payload, now);
    // A failed write has already closed the segment, so dev.recorder may be null here.
    if (dev.recorder && key) {
        if (const auto* writer = dynamic_cast<const AviWriter*>(dev.recorder.get()))
            succeeded(dev, writer->path());
    }
}

void InstallRecording(LiveActions& actions, ClientInfo& store) {
    // The shared_ptr keeps one step alive for every copy of the function object.
    auto step = std::make_shared<RecordingStep>(store);
    actions.recordFrame = [step](int device, DeviceRecord& dev, const stFrameHead& head,
                                 const uint8_t* payload) { (*step)(device, dev, head, payload); };
    // Captures store by reference, so store must outlive actions.
    actions.checkDisk = [&store] { CheckDisk(store.recPath()); };
}

} // namespace pelorin
