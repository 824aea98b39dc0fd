// One player: the packet queue, the decode thread, the picture exchange with its view, and sound.
#pragma once

#include "MMPlayer.h"
#include "audio_output.h"
#include "nal_scan.h"
#include "packet_queue.h"

#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct AVFrame;

namespace korrin {

class PictureExchange;

class Player {
  public:
    // Starts the decode thread and asks the GUI thread to put a view on the target.
    Player(QWidget* target, bool audioSupported);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    int inputVideo(const uint8_t* data, size_t size, bool key);
    void inputAudio(const uint8_t* data, size_t size);
    void setMuted(bool muted);
    void moveTo(QWidget* target);
    // Stops decoding and sound and removes the view; the player takes no more input afterwards.
    void close();
    MMPlayerStats stats() const;

  private:
    void decodeLoop();
    // Hands the picture to the view and asks the GUI thread to paint it.
    void show(const AVFrame* picture, int64_t inputNs);

    PacketQueue m_queue;
    std::shared_ptr<PictureExchange> m_exchange;
    std::thread m_decoder;
    std::atomic<VideoCodec> m_codec{VideoCodec::Unknown};
    std::atomic<uint64_t> m_videoIn{0}, m_handled{0}, m_decoded{0}, m_corrupt{0}, m_skipped{0};
    std::atomic<uint64_t> m_audioIn{0}, m_audioPlayed{0};

    const bool m_audioSupported;
    std::atomic<bool> m_audible{false};
    std::mutex m_audioMutex; // serialises mute changes and close
    PcmRing m_pcm;
    AudioOutput m_audio{m_pcm};
};

} // namespace korrin
