// One camera of the list: its identity (what the device list file carries)
// and the run-time state of its session, live stream, recording, talk-back
// and remote queries.
//
// Records are shared by the GUI thread and every worker thread. Each scalar
// field is an atomic written by one side and polled by the other; the
// identity texts change rarely and sit behind a small lock of their own;
// the recorder behind another. See client_info.h for how records are kept
// alive while a thread uses them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pelorin {

constexpr std::size_t kUidSize = 32;
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kPasswordSize = 16;
constexpr std::size_t kDeviceRecordSize = 256;

// The four identity texts, each NUL-terminated within its field.
struct DeviceIdentity {
    char uid[kUidSize] = {};
    char name[kNameSize] = {};
    char password[kPasswordSize] = {};
    char newPassword[kPasswordSize] = {};
};

// Copies text into a fixed field, cut to the field width keeping the
// terminator; the rest of the field is zeroed.
template <std::size_t N> void CopyField(char (&field)[N], const char* text) {
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < N; ++i) field[i] = text[i];
    for (; i < N; ++i) field[i] = '\0';
}

// An identity made of its three texts, each cut to its field.
inline DeviceIdentity MakeIdentity(const char* uid, const char* name, const char* password) {
    DeviceIdentity identity;
    CopyField(identity.uid, uid);
    CopyField(identity.name, name);
    CopyField(identity.password, password);
    return identity;
}

// Text of a fixed field, stopping at the terminator or the field's end.
template <std::size_t N> std::string FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length]) ++length;
    return std::string(field, length);
}

// The recorder of the open recording segment. Close finishes the file.
class SegmentRecorder {
public:
    virtual ~SegmentRecorder() = default;
    virtual void Close() = 0;
    // One video frame (a key frame when `key`) or one block of 16-bit PCM;
    // false when it did not reach the file.
    virtual bool WriteVideo(const uint8_t* data, uint32_t length, bool key) = 0;
    virtual bool WriteAudio(const uint8_t* data, uint32_t length) = 0;
    // The segment is close to the largest file it may become: start the
    // next one at the next key frame.
    virtual bool NearLimit() const = 0;
};

struct DeviceRecord {
    DeviceRecord() = default;
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;
    ~DeviceRecord();

    // Identity, read and written only through these (any thread).
    DeviceIdentity identity() const;
    void setIdentity(const DeviceIdentity& identity);
    std::string uid() const;
    std::string name() const;
    std::string password() const;
    std::string newPassword() const;
    void setName(const char* name);
    void setPassword(const char* password);
    void setNewPassword(const char* password);

    std::atomic<int32_t> session{-1};     // P2P session handle, -1 = none
    std::atomic<int32_t> loginResult{-1}; // -1 no reply yet, 0 logged in, > 0 refused

    // Recorder of the open segment; take recorderLock to use or replace it.
    std::mutex recorderLock;
    std::unique_ptr<SegmentRecorder> recorder;

    // Live receive thread; started, stopped and joined by the live page on
    // the GUI thread only.
    std::thread avThread;

    std::atomic<uint32_t> recStartSec{0};
    std::atomic<int32_t> player{-1};
    std::atomic<int32_t> lastVideoSeq{0};
    std::atomic<int32_t> frameCount{0};
    std::atomic<uint32_t> rateTick{0};
    std::atomic<int32_t> frameRate{0};
    std::atomic<int32_t> tfCardState{-1};       // -1 query wanted, 0 none/unknown, 1 card
    std::atomic<int32_t> motionSensitivity{-1}; // -1 query wanted
    std::atomic<int32_t> recordMode{-1};        // -1 query wanted
    // Camera replies stored in the three fields above, counted so a page
    // waiting for a fresh value tells the reply from the supervisor's reset.
    std::atomic<uint32_t> tfCardReplies{0};
    std::atomic<uint32_t> motionReplies{0};
    std::atomic<uint32_t> recordModeReplies{0};
    std::atomic<int16_t> paneIndex{-1};
    std::atomic<int16_t> videoWidth{0};
    std::atomic<int16_t> videoHeight{0};
    std::atomic<int16_t> retryCount{255};
    std::atomic<bool> avThreadRun{false};
    std::atomic<bool> liveStopped{true};
    std::atomic<bool> liveOn{false};
    std::atomic<bool> avReset{false};
    std::atomic<bool> recordOn{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> connecting{false};
    std::atomic<int8_t> devType{0};
    std::atomic<int8_t> searchStep{0};
    std::atomic<bool> isReset{false};
    std::atomic<int8_t> streamQuality{2};
    std::atomic<bool> talkOn{false};
    std::atomic<int8_t> treeIcon{1};

    // Set while one thread reconnects this device, so the other supervisor
    // thread skips it.
    std::atomic<bool> reconnecting{false};
    // Set once the device has been deleted from the list: a thread that still
    // holds the record stops using it.
    std::atomic<bool> removed{false};

    // The file bytes this program does not interpret (unused ones), kept as
    // read and written back.
    std::array<uint8_t, kDeviceRecordSize> fileBytes{};

private:
    mutable std::mutex m_identityLock;
    DeviceIdentity m_identity;
};

// Resets every run-time field to its load-time value; devType follows the
// uid prefix ("AI" 0, "MA" 1, otherwise kept).
void initDevRuntime(DeviceRecord& record);

// devType for a uid, or -1 when the prefix selects none.
int DevTypeForUid(const char* uid);

} // namespace pelorin
