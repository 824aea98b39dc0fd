// A camera's live stream as the receive thread hands it to the recording
// step: camsim's own video (25 fps, a key frame every 50 frames, the frame
// number drawn into every picture) and a 160-byte A-law frame every 20 ms,
// with a clock that advances with the stream.
#pragma once

#include "device/device_record.h"
#include "live/frame_head.h"
#include "record/record_step.h"
#include "video_source.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace pelorin::test {

class CameraFeed {
  public:
    CameraFeed(int width, int height) : m_video(std::make_unique<camsim::VideoSource>(width, height)) {}

    // The clock the step sees: ticks of the stream; local time from
    // 2024-03-03 08:05:09 on.
    RecordClock clock() {
        return {[this] { return m_tick; },
                [this] {
                    std::tm t{};
                    t.tm_year = 124;
                    t.tm_mon = 2;
                    t.tm_mday = 3;
                    t.tm_hour = 8;
                    t.tm_min = 5;
                    t.tm_sec = 9 + int((m_tick - kStartTick) / 1000);
                    const time_t at = timegm(&t);
                    gmtime_r(&at, &t);
                    return t;
                }};
    }

    // Switches to another picture size; the next frame is a key frame.
    void resize(int width, int height) { m_video = std::make_unique<camsim::VideoSource>(width, height); }

    // Sends `frames` video frames, each followed by two audio frames, to
    // `sink`; returns the numbers of the key frames sent.
    using Sink = std::function<void(const stFrameHead&, const uint8_t*)>;
    std::vector<uint32_t> send(int frames, const Sink& sink) {
        std::vector<uint32_t> keys;
        for (int i = 0; i < frames; ++i) {
            ++m_number;
            camsim::OverlayState s{"cam", "2024-03-03 08:05:09", 0, 0, m_number};
            bool key = false;
            const std::vector<uint8_t> au = m_video->next(s, key);
            if (key) keys.push_back(m_number);
            stFrameHead head;
            head.avlen = uint32_t(au.size());
            head.avtype = key ? 1 : 2;
            head.VideoFrameCount = m_number;
            sink(head, au.data());
            for (int a = 0; a < 2; ++a) {
                std::vector<uint8_t> alaw(160, uint8_t(0xD5 ^ (a * 3)));
                stFrameHead audio;
                audio.avlen = 160;
                audio.avtype = 0;
                sink(audio, alaw.data());
                ++m_audioFrames;
            }
            m_tick += 40;
        }
        return keys;
    }

    uint32_t number() const { return m_number; }
    uint32_t tick() const { return m_tick; }
    void advance(uint32_t ms) { m_tick += ms; }

    static constexpr uint32_t kStartTick = 5000000;

  private:
    std::unique_ptr<camsim::VideoSource> m_video;
    uint32_t m_number = 0;
    uint32_t m_tick = kStartTick;
    long m_audioFrames = 0;
};

} // namespace pelorin::test
