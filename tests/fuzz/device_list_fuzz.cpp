// Fuzz target: any bytes as a device list file, decoded and re-encoded.
#include "device/device_list_file.h"

#include <cstring>

using namespace pelorin;

// Each record the parser yields is decoded, given runtime state, checked and encoded again, and
// the list is then rebuilt from the parsed header and settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DeviceListContent content = ParseDeviceList(data, size);
    std::vector<std::array<uint8_t, kDeviceRecordSize>> records;
    for (const auto& raw : content.records) {
        DeviceRecord record;
        DecodeDeviceRecord(raw.data(), record);
        initDevRuntime(record);
        // A decoded text must stay shorter than its field size, or the run stops with a trap the
        // fuzzer reports.
        if (record.uid().size() >= kUidSize || record.password().size() >= kPasswordSize) __builtin_trap();
        records.push_back(EncodeDeviceRecord(record));
    }
    const std::vector<uint8_t> again = EncodeDeviceList(content.header, content.settings, records);
    // When the parser took the prefix, the rebuilt list has exactly prefix plus one fixed record
    // each, e.g. three records give kListPrefixSize + 3 * kDeviceRecordSize bytes.
    if (content.prefixTaken && again.size() != kListPrefixSize + records.size() * kDeviceRecordSize) __builtin_trap();
    return 0;
}
