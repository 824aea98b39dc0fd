// The --events log: one JSON object per line for each thing a viewer did,
// so tests can check the exact bytes that reached the camera.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace camsim {

class EventLog {
  public:
    bool open(const std::string& path);
    ~EventLog();
    bool enabled() const { return m_file != nullptr; }

    struct Fields {
        std::string_view camera;
        int session = -1;
        std::string_view event; // "connect", "command", "talk", "close", ...
        int channel = -1;
        int64_t code = -1;
        std::string_view payloadHex;
        uint64_t framesSent = 0;
        uint64_t talkBytes = 0;
        std::string_view detail;
    };
    void write(const Fields& f);

  private:
    std::mutex m_mutex;
    FILE* m_file = nullptr;
};

std::string jsonEscape(std::string_view text);

} // namespace camsim
