/*
 * Converts between the device list file's bytes and its in-memory pieces without touching any
 * file. ParseDeviceList splits a buffer into the untouched header, the decoded settings and raw
 * 256-byte records. DecodeDeviceRecord then takes a record's identity and type from those raw
 * bytes. EncodeDeviceRecord and EncodeDeviceList rebuild the same layout, starting each record
 * from its stored fileBytes so that bytes this code does not decode survive a load and save.
 */
#include "device/device_list_file.h"

#include "device/little_endian.h"

#include <cstring>

namespace pelorin {
namespace {

template <std::size_t N> void putText(uint8_t* out, std::size_t offset, const char (&field)[N]) {
    // The whole fixed-size field is copied, so any bytes after the text's terminator also go to
    // the file.
    std::memcpy(out + offset, field, N);
}

template <std::size_t N> void getText(const uint8_t* in, std::size_t offset, char (&field)[N]) {
    std::memcpy(field, in + offset, N);
    // The last byte is forced to zero, so a field without a terminator in the file still reads as
    // a string of at most N - 1 characters.
    field[N - 1] = '\0';
}

} // namespace

void EncodeSettings(const RecordSettings& settings, uint8_t* out) {
    // The folder is written as all 128 raw bytes, with no terminator check on this side.
    std::memcpy(out, settings.recPath, kRecPathSize);
    PutLE<int32_t>(out + kRecPathSize, settings.recDuration);
    std::memcpy(out + kRecPathSize + 4, settings.rest.data(), settings.rest.size());
}

RecordSettings DecodeSettings(const uint8_t* in) {
    RecordSettings settings;
    // Decoding forces a terminator into the folder field, unlike encoding.
    getText(in, 0, settings.recPath);
    settings.recDuration = GetLE<int32_t>(in + kRecPathSize);
    std::memcpy(settings.rest.data(), in + kRecPathSize + 4, settings.rest.size());
    return settings;
}

DeviceListContent ParseDeviceList(const uint8_t* data, std::size_t size) {
    DeviceListContent content;
    // Null data, a buffer shorter than the 3072-byte prefix, or one larger than kMaxListFileSize
    // gives empty content with prefixTaken false.
    if (!data || size < kListPrefixSize || size > kMaxListFileSize) return content;
    content.prefixTaken = true;
    std::memcpy(content.header.data(), data, kHeaderSize);
    content.settings = DecodeSettings(data + kHeaderSize);
    const std::size_t rest = size - kListPrefixSize;
    // A trailing partial record is dropped. A 3672-byte file (3072 + 600) gives two records and
    // whole false.
    content.whole = rest % kDeviceRecordSize == 0;
    content.records.resize(rest / kDeviceRecordSize);
    for (std::size_t i = 0; i < content.records.size(); ++i) {
        std::memcpy(content.records[i].data(), data + kListPrefixSize + i * kDeviceRecordSize, kDeviceRecordSize);
    }
    return content;
}

std::array<uint8_t, kDeviceRecordSize> EncodeDeviceRecord(const DeviceRecord& record) {
    // Starting from fileBytes keeps the unused bytes at 162, 169 and from 171 on exactly as they
    // were read.
    std::array<uint8_t, kDeviceRecordSize> bytes = record.fileBytes;
    uint8_t* out = bytes.data();
    const DeviceIdentity id = record.identity();
    putText(out, rec::uid, id.uid);
    putText(out, rec::name, id.name);
    putText(out, rec::password, id.password);
    putText(out, rec::newPassword, id.newPassword);
    PutLE<int32_t>(out + rec::session, record.session);
    PutLE<int32_t>(out + rec::loginResult, record.loginResult);
    PutLE<uint32_t>(out + rec::recorder, 0); // references mean nothing in a file
    PutLE<uint32_t>(out + rec::avThread, 0);
    PutLE<uint32_t>(out + rec::recStartSec, record.recStartSec);
    PutLE<int32_t>(out + rec::player, record.player);
    PutLE<int32_t>(out + rec::lastVideoSeq, record.lastVideoSeq);
    PutLE<int32_t>(out + rec::frameCount, record.frameCount);
    PutLE<uint32_t>(out + rec::rateTick, record.rateTick);
    PutLE<int32_t>(out + rec::frameRate, record.frameRate);
    PutLE<int32_t>(out + rec::tfCardState, record.tfCardState);
    PutLE<int32_t>(out + rec::motionSensitivity, record.motionSensitivity);
    PutLE<int32_t>(out + rec::recordMode, record.recordMode);
    PutLE<int16_t>(out + rec::paneIndex, record.paneIndex);
    PutLE<int16_t>(out + rec::videoWidth, record.videoWidth);
    PutLE<int16_t>(out + rec::videoHeight, record.videoHeight);
    PutLE<int16_t>(out + rec::retryCount, record.retryCount);
    out[rec::avThreadRun] = record.avThreadRun;
    out[rec::liveStopped] = record.liveStopped;
    out[rec::liveOn] = record.liveOn;
    out[rec::avReset] = record.avReset;
    out[rec::recordOn] = record.recordOn;
    out[rec::recording] = record.recording;
    out[rec::connecting] = record.connecting;
    // Each int8 field takes exactly one byte at its offset.
    PutLE<int8_t>(out + rec::devType, record.devType);
    PutLE<int8_t>(out + rec::searchStep, record.searchStep);
    out[rec::isReset] = record.isReset;
    PutLE<int8_t>(out + rec::streamQuality, record.streamQuality);
    out[rec::talkOn] = record.talkOn;
    PutLE<int8_t>(out + rec::treeIcon, record.treeIcon);
    return bytes;
}

void DecodeDeviceRecord(const uint8_t* in, DeviceRecord& record) {
    DeviceIdentity id;
    getText(in, rec::uid, id.uid);
    getText(in, rec::name, id.name);
    getText(in, rec::password, id.password);
    getText(in, rec::newPassword, id.newPassword);
    record.setIdentity(id);
    // frameRate and devType are the only run-time fields read back from the file.
    record.frameRate = GetLE<int32_t>(in + rec::frameRate); // not reset at load
    record.devType = GetLE<int8_t>(in + rec::devType);
    // All 256 bytes are kept so that a later EncodeDeviceRecord can restore fields this function
    // does not decode.
    std::memcpy(record.fileBytes.data(), in, kDeviceRecordSize);
}

std::vector<uint8_t> EncodeDeviceList(const std::array<uint8_t, kHeaderSize>& header,
                                      const RecordSettings& settings,
                                      const std::vector<std::array<uint8_t, kDeviceRecordSize>>& records) {
    // The size is 3072 + 256 per record, which ParseDeviceList reads back as whole.
    std::vector<uint8_t> bytes(kListPrefixSize + records.size() * kDeviceRecordSize);
    std::memcpy(bytes.data(), header.data(), kHeaderSize);
    EncodeSettings(settings, bytes.data() + kHeaderSize);
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::memcpy(bytes.data() + kListPrefixSize + i * kDeviceRecordSize, records[i].data(), kDeviceRecordSize);
    }
    return bytes;
}

} // namespace pelorin
