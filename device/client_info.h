// The device list store: the list of cameras, the two recording settings,
// and the run-time state of every camera, loaded from and saved to the
// device list file.
//
// Sharing between threads. The GUI thread adds, edits and deletes devices;
// the command receive thread, the reconnect supervisors, the live receive
// threads, the talk-back capture thread and the pages read and write the
// records at the same time. So:
//  - Each record is a heap object held by std::shared_ptr. A thread takes its
//    own reference (device(index) or devices()) and the record stays valid
//    for as long as it holds it, whatever happens to the list meanwhile.
//    Records never move when the list grows.
//  - One mutex guards the list's structure (the array, the settings block,
//    the header). It is held only to look up, insert or remove, never across
//    a P2P call, a sleep or a message box.
//  - Deleting marks the record `removed`; a worker that still holds it sees
//    the flag and lets go. Indices stay as the list says: a device's index is
//    its position, and it changes when an earlier device is deleted.
//  - Fields inside a record are atomics (see device_record.h).
#pragma once

#include "device/device_list_file.h"
#include "device/device_record.h"
#include "device/run_flag.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin {

using DevicePtr = std::shared_ptr<DeviceRecord>;

constexpr int32_t kMinRecDuration = 60;
constexpr int32_t kMaxRecDuration = 3600;
constexpr int32_t kDefaultRecDuration = 1800;
constexpr std::size_t kCapacityStep = 100;

class ClientInfo {
public:
    ClientInfo() = default;
    ClientInfo(const ClientInfo&) = delete;
    ClientInfo& operator=(const ClientInfo&) = delete;

    // Loads the list from the device list file; see the .cpp for the rules.
    void initConfig();
    // Writes the list to the file: a new file replaces the old one
    // atomically, so a failed save never loses the list on disk.
    void saveConfig();
    // The path a damaged list file was moved to by the last load, once;
    // "" when there is none or it has been taken.
    std::string takeKeptDamagedFile();
    // Adds a device (only uid, name and password of `identity` are used), or
    // edits the device with the same uid. Returns 0.
    int addDev(const DeviceIdentity& identity);
    // Deletes the device at `index`: 0, or -1 when refused (live video on).
    int delDev(int index);

    int devCount() const;
    int devCapacity() const;
    // The device at `index`, or null when there is none.
    DevicePtr device(int index) const;
    // All devices in list order.
    std::vector<DevicePtr> devices() const;
    // Current index of a record, -1 when it is no longer in the list.
    int indexOf(const DeviceRecord* record) const;

    RecordSettings settings() const;
    std::string recPath() const;
    int32_t recDuration() const;
    void setRecordSettings(const char* recPath, int32_t recDuration);
    std::array<uint8_t, kHeaderSize> header() const;

    // Where the file lives: <config folder>/clientinfo.
    std::string filePath() const;

    std::atomic<int32_t> jumpIndex{-1};
    // Cleared once, by the main window's close; every worker loop checks it,
    // and clearing it wakes the workers that sleep or wait for data.
    RunFlag running;

private:
    void applySettingDefaults();
    void keepDamaged(const std::string& path);

    mutable std::mutex m_lock;
    std::mutex m_saveLock;
    std::array<uint8_t, kHeaderSize> m_header{};
    RecordSettings m_settings;
    std::vector<DevicePtr> m_devices;
    std::size_t m_capacity = 0;
    std::string m_keptDamagedFile;
    // Set when a damaged list could not be moved aside: saving would replace
    // it, so nothing is saved in this run.
    bool m_saveRefused = false;
};

// What the user is told about a damaged list that was kept as `keptFile`.
std::string DamagedListNotice(const std::string& keptFile);

// The program's one store.
ClientInfo& TheClientInfo();

// Session and stream teardown of one record.
int closeSession(DeviceRecord& record);
void stopRecorder(DeviceRecord& record);
void stopDevStreams(DeviceRecord& record);

} // namespace pelorin
