/*
 * Builds and caches an H.264 key frame of the drawn scene for each size, pan and tilt.
 * encodeIntraPicture runs libx264 once through libavcodec with one slice per macroblock row.
 * buildKeyFrame splits that output, parses its parameter sets and keeps the SPS, the PPS and the
 * IDR slices that start at or after the first macroblock below the overlay rows. sceneKeyFrame
 * builds each key only once under one mutex and gives every caller the same immutable result.
 */
#include "key_frame_cache.h"

#include "h264_bits.h"
#include "picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace camsim {
namespace {

std::vector<uint8_t> encodeIntraPicture(const Yuv& pic, int width, int height) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = 250; // only the first picture is used; a long GOP gives roomy frame numbers
    c->max_b_frames = 0;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    // Baseline profile gives CAVLC and no B frames, and parseParameterSets accepts only CAVLC.
    av_opt_set(c->priv_data, "profile", "baseline", 0);
    av_opt_set(c->priv_data, "crf", "22", 0);
    // One macroblock row per slice makes every slice start at a row boundary, which
    // buildKeyFrame's boundary check needs. repeat-headers puts the SPS and PPS into the one
    // packet that is kept.
    std::string params = "slice-max-mbs=" + std::to_string(pic.mbWidth()) +
                         ":no-deblock=1:ref=1:weightp=0:sliced-threads=0:aud=0:repeat-headers=1";
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(c, codec, nullptr) == 0) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) == 0) {
            // Only the width by height area is copied. The source planes use the
            // macroblock-rounded width as their stride.
            for (int y = 0; y < height; ++y)
                std::memcpy(frame->data[0] + y * frame->linesize[0], &pic.y[size_t(y) * pic.width], width);
            for (int y = 0; y < height / 2; ++y) {
                std::memcpy(frame->data[1] + y * frame->linesize[1], &pic.u[size_t(y) * (pic.width / 2)],
                            width / 2);
                std::memcpy(frame->data[2] + y * frame->linesize[2], &pic.v[size_t(y) * (pic.width / 2)],
                            width / 2);
            }
            frame->pts = 0;
            frame->pict_type = AV_PICTURE_TYPE_I;
            // A single frame is followed by a flush, so the encoder emits everything it holds.
            // Only the first packet is kept, and any earlier failure leaves the result empty.
            if (avcodec_send_frame(c, frame) == 0 && avcodec_send_frame(c, nullptr) == 0) {
                while (avcodec_receive_packet(c, packet) == 0) {
                    if (out.empty()) out.assign(packet->data, packet->data + packet->size);
                    av_packet_unref(packet);
                }
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
}

std::shared_ptr<KeyFrameBase> buildKeyFrame(int width, int height, int pan, int tilt) {
    // The scene is drawn at macroblock-rounded size, and the SPS must report the same number of
    // macroblocks, or the slices would not line up.
    Yuv pic(roundUpToMacroblock(width), roundUpToMacroblock(height));
    drawScene(pic, pan, tilt);
    std::vector<uint8_t> stream = encodeIntraPicture(pic, width, height);
    auto nals = splitAnnexB(stream);
    const NalUnit* sps = nullptr;
    const NalUnit* pps = nullptr;
    for (const NalUnit& n : nals) {
        // Only the first SPS and the first PPS are used.
        if (n.type == 7 && !sps) sps = &n;
        if (n.type == 8 && !pps) pps = &n;
    }
    if (!sps || !pps) return nullptr;
    auto params = parseParameterSets(sps->payload, pps->payload);
    if (!params || params->widthMbs != pic.mbWidth() || params->heightMbs != pic.mbHeight()) return nullptr;

    auto base = std::make_shared<KeyFrameBase>();
    base->params = *params;
    for (const NalUnit* n : {sps, pps}) {
        // The payloads are copied still escaped, so a four-byte start code is all they need.
        base->parameterSets.insert(base->parameterSets.end(), {0, 0, 0, 1});
        base->parameterSets.insert(base->parameterSets.end(), n->payload.begin(), n->payload.end());
    }
    // The number of macroblocks under the overlay rows, for example 80 with 40 macroblocks per row
    // and 32 overlay rows.
    const uint32_t overlayMbs = uint32_t(pic.mbWidth() * kOverlayRows / 16);
    bool boundaryFound = false;
    for (const NalUnit& n : nals) {
        if (n.type != 5) continue;
        auto start = parseIdrSliceStart(n.payload, *params);
        if (!start) return nullptr;
        // All slices of one picture share idr_pic_id, and the last one read is kept.
        base->idrPicId = start->idrPicId;
        if (start->firstMb == overlayMbs) boundaryFound = true;
        // Slices over the overlay rows are left out, and the camera's own slice takes their place.
        if (start->firstMb < overlayMbs) continue;
        base->sceneSlices.insert(base->sceneSlices.end(), {0, 0, 0, 1});
        base->sceneSlices.insert(base->sceneSlices.end(), n.payload.begin(), n.payload.end());
    }
    // A slice straddling the overlay boundary would leave a hole in the picture.
    if (!boundaryFound) return nullptr;
    return base;
}

} // namespace

std::shared_ptr<const KeyFrameBase> sceneKeyFrame(int width, int height, int pan, int tilt) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); }); // the encoder's statistics are noise here
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int>, std::shared_ptr<const KeyFrameBase>> cache;
    // The lock is held through the encode, so concurrent callers for one key wait and the frame is
    // built once.
    std::lock_guard lock(mutex);
    auto key = std::make_tuple(width, height, pan, tilt);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto base = buildKeyFrame(width, height, pan, tilt);
    // A null result is cached as well, so a failed build is not retried for the same key.
    cache[key] = base;
    return base;
}

} // namespace camsim
