// Recording of live streams: the step the frame handler runs for every
// frame, which cuts a device's stream into AVI segments of recDuration
// seconds under <record folder>/<device name>/YYYYMMDD/HHMMSS.avi, always
// starting a segment at a video key frame.
//
// The step runs on the device's receive thread and holds the device's
// recorder lock while it uses the writer; DesRecord (any thread) takes the
// same lock, so a segment is never closed while a frame is being written.
#pragma once

#include "device/client_info.h"
#include "live/frame_head.h"
#include "live/live_actions.h"

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pelorin {

// The conversion buffer of the audio path: 16-bit samples of one A-law
// frame. A longer frame is converted and written in pieces of this size.
constexpr std::size_t kAudioConvertBytes = 16384;

struct RecordClock {
    std::function<uint32_t()> tickMs; // milliseconds, wrapping
    std::function<std::tm()> localTime;
};
RecordClock SystemRecordClock();

// "<recPath>/<name>/YYYYMMDD" (no second '/' when recPath ends with one).
std::string DayFolder(const std::string& recPath, const std::string& name, const std::tm& time);
// "<dayFolder>/HHMMSS.avi".
std::string SegmentFile(const std::string& dayFolder, const std::tm& time);
// A device name can name a folder: not empty, not "." or "..", no '/'.
bool IsFolderName(const std::string& name);

// Opens a new segment for the device (closing one that is open) and stores
// it as the device's recorder; false when the file cannot be created. The
// caller holds the device's recorderLock.
bool CreateRec(DeviceRecord& dev, int width, int height, int rate, const char* path, uint32_t tickMs);
// Closes and drops the device's segment, if any (takes the recorderLock).
void DesRecord(DeviceRecord& dev);

class RecordingStep {
  public:
    explicit RecordingStep(ClientInfo& store, RecordClock clock = SystemRecordClock());
    void operator()(int device, DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload);
    // The size limit of new segments (tests cut files without writing a
    // gigabyte); see AviWriter::setSizeLimit.
    void setSizeLimit(uint64_t limit, uint64_t margin) {
        m_sizeLimit = limit;
        m_sizeMargin = margin;
    }

  private:
    // A device whose segment could not be created or written: logged once,
    // and tried again at the first key frame a second later.
    struct Failure {
        bool failed = false;
        uint32_t retryTick = 0;
    };
    bool mayCreate(const DeviceRecord& dev, uint32_t now);
    void failed(const DeviceRecord& dev, const std::string& what, uint32_t now);
    void succeeded(const DeviceRecord& dev, const std::string& path);
    bool openSegment(DeviceRecord& dev, uint32_t now);
    void write(DeviceRecord& dev, const stFrameHead& head, const uint8_t* payload, uint32_t now);

    ClientInfo& m_store;
    RecordClock m_clock;
    uint64_t m_sizeLimit = 0;
    uint64_t m_sizeMargin = 0;
    std::mutex m_failureLock;
    std::map<const DeviceRecord*, Failure> m_failures;
};

// Fills the live page's recording step and disk check.
void InstallRecording(LiveActions& actions, ClientInfo& store);

} // namespace pelorin
