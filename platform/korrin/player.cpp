#include "player.h"

#include "g711.h"
#include "gui_thread.h"
#include "picture_exchange.h"
#include "repaint_batch.h"
#include "steady_time.h"
#include "video_decoder.h"
#include "video_view.h"

extern "C" {
#include <libavutil/frame.h>
#include <pthread.h>
}

namespace korrin {

namespace {

// A pane at most this share of the picture's width and height hides what the loop filter smooths.
// Measured on camera-like streams shrunk with the fast bilinear filter, the picture without the
// filter differs from the filtered one by the same 37-50 dB at 60% as at 75% of the picture's size;
// at full size the block edges it smooths are shown as they are, so the filter stays on there.
constexpr double kLoopFilterShare = 0.8;

bool loopFilterHidden(QSize pane, QSize picture) {
    return picture.width() > 0 && pane.isValid() && pane.width() <= kLoopFilterShare * picture.width() &&
           pane.height() <= kLoopFilterShare * picture.height();
}

void attachView(const std::shared_ptr<PictureExchange>& exchange) {
    if (exchange->closed || !exchange->target) return;
    if (exchange->view)
        exchange->view->moveTo(exchange->target);
    else
        exchange->view = new VideoView(exchange->target, exchange);
}

} // namespace

Player::Player(QWidget* target, bool audioSupported)
    : m_exchange(std::make_shared<PictureExchange>()), m_audioSupported(audioSupported) {
    // The exchange is not shared yet, so setting the target here races with nothing.
    m_exchange->target = target;
    runOnGui([exchange = m_exchange] { attachView(exchange); });
    m_decoder = std::thread([this] { decodeLoop(); });
}

Player::~Player() {
    close();
}

int Player::inputVideo(const uint8_t* data, size_t size, bool key) {
    ++m_videoIn;
    const bool disposable = !key && isDisposable(data, size, m_codec.load());
    switch (m_queue.push(data, size, key, disposable, nowNs())) {
    case PacketQueue::Push::Queued:
        return 0;
    case PacketQueue::Push::Dropped:
        return 1;
    case PacketQueue::Push::Closed:
        break;
    }
    return -1;
}

void Player::inputAudio(const uint8_t* data, size_t size) {
    ++m_audioIn;
    if (!m_audible || !m_audioSupported) return;
    int16_t pcm[1024];
    while (size > 0) {
        const int n = static_cast<int>(std::min<size_t>(size, std::size(pcm)));
        G711Decode(data, pcm, n, G711_ALAW);
        m_pcm.push(pcm, n);
        data += n;
        size -= n;
    }
    ++m_audioPlayed;
}

void Player::setMuted(bool muted) {
    std::lock_guard lock(m_audioMutex);
    if (muted || !m_audioSupported) {
        m_audible = false;
        m_audio.stop();
    } else {
        m_audible = m_audio.start();
    }
}

void Player::moveTo(QWidget* target) {
    runOnGui([exchange = m_exchange, target = QPointer<QWidget>(target)] {
        exchange->target = target;
        attachView(exchange);
    });
}

void Player::close() {
    m_queue.close();
    if (m_decoder.joinable()) m_decoder.join();
    {
        std::lock_guard lock(m_audioMutex);
        m_audible = false;
        m_audio.stop();
    }
    if (m_exchange->closed.exchange(true)) return;
    runOnGui([exchange = m_exchange] {
        if (exchange->view && exchange->target) exchange->target->removeEventFilter(exchange->view);
        // Deleted now on the GUI thread, so the target is not touched after the caller's close.
        delete exchange->view.data();
    });
}

MMPlayerStats Player::stats() const {
    MMPlayerStats s{};
    s.videoIn = m_videoIn;
    s.videoDropped = m_queue.dropped();
    s.videoHandled = m_handled;
    s.videoDecoded = m_decoded;
    s.videoCorrupt = m_corrupt;
    s.videoSkipped = m_skipped;
    s.audioIn = m_audioIn;
    s.audioPlayed = m_audioPlayed;
    const PaintStats paint = m_exchange->paintStats();
    s.videoPainted = paint.painted;
    static_assert(sizeof s.latencyMs / sizeof s.latencyMs[0] == PaintStats::kLatencyBuckets);
    for (int i = 0; i < PaintStats::kLatencyBuckets; ++i)
        s.latencyMs[i] = paint.latencyMs[i];
    const VideoCodec codec = m_codec;
    s.codec = codec == VideoCodec::H264 ? 264 : codec == VideoCodec::H265 ? 265 : 0;
    return s;
}

void Player::show(const AVFrame* picture, int64_t inputNs) {
    if (!m_exchange->publish(picture, inputNs)) return;
    if (!m_exchange->repaintPosted.exchange(true)) requestRepaint(m_exchange);
}

void Player::decodeLoop() {
    pthread_setname_np(pthread_self(), "kor-decode");
    // The view keeps the newest picture and scales it as it paints, also after a resize: the thread
    // sleeps until a frame comes.
    constexpr int kIdleMs = 250;
    VideoDecoder decoder;
    QSize pictureSize;
    bool waitKey = true; // nothing is shown before the first key frame
    Packet packet;
    for (;;) {
        const PacketQueue::Pop got = m_queue.pop(packet, kIdleMs);
        if (got == PacketQueue::Pop::Closed) break;
        if (got == PacketQueue::Pop::Idle) continue;
        const uint8_t* data = packet.data.data();
        const size_t size = packet.data.size();
        if (packet.key) {
            // Cameras switch codec with the stream quality; each key frame says which one it is.
            const VideoCodec codec = detectCodec(data, size);
            if (codec != VideoCodec::Unknown && codec != decoder.codec()) {
                decoder.open(codec);
                m_codec = decoder.codec();
            }
        }
        if (decoder.codec() == VideoCodec::Unknown || (waitKey && !packet.key)) {
            ++m_skipped;
        } else {
            decoder.setSkipLoopFilter(loopFilterHidden(m_exchange->wantedSize(), pictureSize));
            switch (decoder.decode(data, size, packet.inputNs)) {
            case VideoDecoder::Result::Corrupt:
                ++m_corrupt;
                waitKey = true;
                break;
            case VideoDecoder::Result::NoPicture:
                waitKey = waitKey && !packet.key;
                break;
            case VideoDecoder::Result::Picture:
                waitKey = false;
                ++m_decoded;
                pictureSize = QSize(decoder.frame()->width, decoder.frame()->height);
                show(decoder.frame(), packet.inputNs);
                break;
            }
        }
        m_queue.recycle(std::move(packet));
        ++m_handled;
    }
}

} // namespace korrin
