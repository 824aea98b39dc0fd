/*
 * Holds DeviceRecord's locked identity accessors, its destructor and the reset of its run-time
 * fields to their load-time values. Each identity read or write holds m_identityLock for the whole
 * copy of the texts, so another thread never sees a field half written. initDevRuntime clears the
 * atomics one by one and joins the live receive thread unless it is itself running on that thread.
 */
#include "device/device_record.h"

#include <cstring>

namespace pelorin {

// Clears avThreadRun so the receive loop can end, then joins it. When the last owner drops the
// record on the receive thread itself, joining would throw (a thread cannot join itself), so the
// thread is detached instead.
DeviceRecord::~DeviceRecord() {
    avThreadRun = false;
    if (avThread.joinable()) {
        if (avThread.get_id() == std::this_thread::get_id()) {
            avThread.detach();
        } else {
            avThread.join();
        }
    }
}

DeviceIdentity DeviceRecord::identity() const {
    std::lock_guard lock(m_identityLock);
    return m_identity;
}

void DeviceRecord::setIdentity(const DeviceIdentity& identity) {
    std::lock_guard lock(m_identityLock);
    // Re-copy so every field keeps its terminator whatever the input held.
    CopyField(m_identity.uid, FieldText(identity.uid).c_str());
    // FieldText reads at most the field width even with no terminator, and CopyField keeps at most
    // N-1 characters. A 32-byte uid holding no NUL therefore keeps its first 31 characters.
    CopyField(m_identity.name, FieldText(identity.name).c_str());
    CopyField(m_identity.password, FieldText(identity.password).c_str());
    CopyField(m_identity.newPassword, FieldText(identity.newPassword).c_str());
}

std::string DeviceRecord::uid() const {
    std::lock_guard lock(m_identityLock);
    return FieldText(m_identity.uid);
}

std::string DeviceRecord::name() const {
    std::lock_guard lock(m_identityLock);
    return FieldText(m_identity.name);
}

std::string DeviceRecord::password() const {
    std::lock_guard lock(m_identityLock);
    return FieldText(m_identity.password);
}

std::string DeviceRecord::newPassword() const {
    std::lock_guard lock(m_identityLock);
    return FieldText(m_identity.newPassword);
}

void DeviceRecord::setName(const char* name) {
    std::lock_guard lock(m_identityLock);
    CopyField(m_identity.name, name);
}

void DeviceRecord::setPassword(const char* password) {
    std::lock_guard lock(m_identityLock);
    CopyField(m_identity.password, password);
}

void DeviceRecord::setNewPassword(const char* password) {
    std::lock_guard lock(m_identityLock);
    CopyField(m_identity.newPassword, password);
}

int DevTypeForUid(const char* uid) {
    // Only the first two characters are compared: "AI123" gives 0, "MA9" gives 1, "XY" gives -1.
    // An empty uid differs at its terminator, so it also gives -1.
    if (std::strncmp(uid, "AI", 2) == 0) return 0;
    if (std::strncmp(uid, "MA", 2) == 0) return 1;
    return -1;
}

void initDevRuntime(DeviceRecord& record) {
    record.session = -1;
    record.loginResult = -1;
    {
        // Dropped under recorderLock, so a writer holding the lock never has the recorder
        // destroyed under it.
        std::lock_guard lock(record.recorderLock);
        record.recorder.reset();
    }
    record.avThreadRun = false;
    // On the receive thread itself the join is skipped, since a thread cannot join itself.
    if (record.avThread.joinable() && record.avThread.get_id() != std::this_thread::get_id()) {
        record.avThread.join();
    }
    record.recStartSec = 0;
    record.player = -1;
    record.lastVideoSeq = 0;
    record.frameCount = 0;
    record.rateTick = 0;
    record.tfCardState = -1;
    record.motionSensitivity = -1;
    record.recordMode = -1;
    record.paneIndex = -1;
    record.videoWidth = 0;
    record.videoHeight = 0;
    record.retryCount = 255;
    record.liveStopped = true;
    record.liveOn = false;
    record.avReset = false;
    record.recordOn = false;
    record.recording = false;
    record.fileBytes[162] = 0;
    record.connecting = false;
    // The uid is copied out under the identity lock before its prefix is read. An unknown prefix
    // (-1) leaves the stored devType unchanged.
    const int devType = DevTypeForUid(record.uid().c_str());
    if (devType >= 0) record.devType = static_cast<int8_t>(devType);
    record.searchStep = 0;
    record.isReset = false;
    record.streamQuality = 2;
    record.talkOn = false;
    record.treeIcon = 1;
    record.reconnecting = false;
}

} // namespace pelorin
