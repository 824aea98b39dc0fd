/*
 * Reads the few SPS, PPS and IDR slice header fields that hand-written slices must copy from a
 * libx264 key frame. It also writes CAVLC slices whose macroblocks are either raw I_PCM samples or
 * skipped. parseParameterSets rejects set-ups that would need slice header fields these writers
 * never emit. The H264Params it returns then decides every optional header field that
 * appendPcmIdrSlice and appendPcmPFrame write.
 */
#include "h264_slices.h"

#include "h264_bits.h"

namespace camsim {
namespace {

constexpr uint32_t kMbTypeIPcmInI = 25;
// In P slices the intra macroblock types come after the five inter types, so I_PCM moves up by 5.
constexpr uint32_t kMbTypeIPcmInP = 5 + 25;

// These profiles carry chroma format, bit depth and scaling matrix fields before
// log2_max_frame_num.
bool isHighProfile(uint32_t idc) {
    switch (idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void writePcmMacroblock(BitWriter& w, const Yuv& pic, int mb) {
    // Macroblocks are numbered in raster order. With 40 per row, mb 42 is column 2, row 1, which
    // covers luma rows 16..31 and columns 32..47.
    int mbx = mb % pic.mbWidth(), mby = mb / pic.mbWidth();
    // The samples start byte-aligned and are written as 256 luma bytes, then 64 Cb and 64 Cr
    // bytes.
    w.alignZero();
    for (int row = 0; row < 16; ++row)
        w.bytes(std::span(&pic.y[size_t(mby * 16 + row) * pic.width + mbx * 16], 16));
    for (const auto* plane : {&pic.u, &pic.v})
        for (int row = 0; row < 8; ++row)
            w.bytes(std::span(&(*plane)[size_t(mby * 8 + row) * (pic.width / 2) + mbx * 8], 8));
}

void writePocFields(BitWriter& w, const H264Params& p, uint32_t pocLsb) {
    if (p.pocType == 0) {
        // pic_order_cnt_lsb wraps at 2^log2MaxPocLsb. Picture order type 2 writes no order field
        // at all.
        w.u(pocLsb & ((1u << p.log2MaxPocLsb) - 1), p.log2MaxPocLsb);
        if (p.bottomFieldPicOrder) w.se(0);
    }
    if (p.redundantPicCnt) w.ue(0);
}

void writeSliceTail(BitWriter& w, const H264Params& p) {
    w.se(0);                          // slice_qp_delta: I_PCM carries no residual
    if (p.deblockingControl) w.ue(1); // no deblocking: the samples are exact
}

} // namespace

std::optional<H264Params> parseParameterSets(std::span<const uint8_t> spsNal,
                                             std::span<const uint8_t> ppsNal) {
    if (spsNal.size() < 2 || ppsNal.size() < 2) return std::nullopt;
    H264Params p;
    auto sps = unescapeRbsp(spsNal.subspan(1));
    BitReader s(sps);
    uint32_t profile = s.u(8);
    s.u(16); // constraint flags, level
    s.ue();  // seq_parameter_set_id
    // Reads chroma_format_idc, skips both bit depths and the transform-bypass flag, then reads the
    // scaling matrix flag.
    if (isHighProfile(profile)) {
        if (s.ue() != 1) return std::nullopt; // 4:2:0 only
        s.ue();
        s.ue();
        s.u(1);
        if (s.u(1)) return std::nullopt; // scaling matrices are not expected from our encoder set-up
    }
    p.log2MaxFrameNum = int(s.ue()) + 4;
    // Type 1 carries a cycle of offsets that writePocFields does not write, so only types 0 and 2
    // pass.
    p.pocType = int(s.ue());
    if (p.pocType == 0)
        p.log2MaxPocLsb = int(s.ue()) + 4;
    else if (p.pocType != 2)
        return std::nullopt;
    s.ue(); // max_num_ref_frames
    s.u(1);
    p.widthMbs = int(s.ue()) + 1;
    p.heightMbs = int(s.ue()) + 1;
    if (s.u(1) != 1) return std::nullopt; // frames only
    // Reads past the end return 0, so a truncated SPS is caught here and not by the checks above.
    if (s.failed()) return std::nullopt;

    auto pps = unescapeRbsp(ppsNal.subspan(1));
    BitReader r(pps);
    p.ppsId = int(r.ue());
    r.ue();
    if (r.u(1) != 0) return std::nullopt; // CAVLC only
    // Each of the three PPS flags kept here adds a field to every slice header, which
    // writePocFields and writeSliceTail then write.
    p.bottomFieldPicOrder = r.u(1);
    if (r.ue() != 0) return std::nullopt; // one slice group
    r.ue();
    r.ue();
    if (r.u(1) != 0) return std::nullopt; // no weighted prediction
    r.u(2);
    r.se();
    r.se();
    r.se();
    p.deblockingControl = r.u(1);
    r.u(1);
    p.redundantPicCnt = r.u(1);
    if (r.failed()) return std::nullopt;
    return p;
}

std::optional<SliceStart> parseIdrSliceStart(std::span<const uint8_t> nal, const H264Params& p) {
    if (nal.size() < 2) return std::nullopt;
    // Only the first 64 escaped bytes are unescaped. The fields read here come first in the
    // header.
    auto rbsp = unescapeRbsp(nal.subspan(1, std::min<size_t>(nal.size() - 1, 64)));
    BitReader r(rbsp);
    SliceStart s;
    // With frames only and 4:2:0 there is neither colour_plane_id nor field_pic_flag, so
    // idr_pic_id follows frame_num directly.
    s.firstMb = r.ue();
    r.ue(); // slice_type
    r.ue(); // pic_parameter_set_id
    r.u(p.log2MaxFrameNum);
    s.idrPicId = r.ue();
    if (r.failed()) return std::nullopt;
    return s;
}

void appendPcmIdrSlice(std::vector<uint8_t>& out, const H264Params& p, uint32_t idrPicId, const Yuv& pic,
                       int firstMb, int count) {
    BitWriter w;
    w.ue(uint32_t(firstMb));
    w.ue(7); // I, as every slice of a key frame is
    w.ue(uint32_t(p.ppsId));
    // frame_num is 0 in an IDR picture. idrPicId is the key frame's own, so these slices join that
    // picture.
    w.u(0, p.log2MaxFrameNum);
    w.ue(idrPicId);
    writePocFields(w, p, 0);
    w.u(0, 1); // no_output_of_prior_pics_flag
    w.u(0, 1); // long_term_reference_flag
    writeSliceTail(w, p);
    for (int mb = firstMb; mb < firstMb + count; ++mb) {
        w.ue(kMbTypeIPcmInI);
        writePcmMacroblock(w, pic, mb);
    }
    w.trailingBits();
    appendNal(out, 3, 5, w.data());
}

void appendPcmPFrame(std::vector<uint8_t>& out, const H264Params& p, uint32_t frameNum, const Yuv& pic,
                     std::span<const int> changedMbs) {
    BitWriter w;
    w.ue(0);
    w.ue(5); // P, as every slice of this picture is
    w.ue(uint32_t(p.ppsId));
    // frame_num wraps modulo 2^log2MaxFrameNum. With order type 0 the lsb is 2 * frameNum, so
    // frameNum 3 gives 6.
    w.u(frameNum & ((1u << p.log2MaxFrameNum) - 1), p.log2MaxFrameNum);
    writePocFields(w, p, 2 * frameNum);
    w.u(0, 1); // num_ref_idx_active_override_flag
    w.u(0, 1); // ref_pic_list_modification_flag_l0
    w.u(0, 1); // adaptive_ref_pic_marking_mode_flag: sliding window
    writeSliceTail(w, p);
    int next = 0;
    for (int mb : changedMbs) {
        // Each run counts the macroblocks since the last coded one. changedMbs {3, 4, 10} gives
        // runs 3, 0 and 5, then total - 11 at the end. The list must be strictly ascending.
        w.ue(uint32_t(mb - next)); // mb_skip_run
        w.ue(kMbTypeIPcmInP);
        writePcmMacroblock(w, pic, mb);
        next = mb + 1;
    }
    int total = p.widthMbs * p.heightMbs;
    // A closing run is written only when macroblocks remain after the last changed one.
    if (next < total) w.ue(uint32_t(total - next));
    w.trailingBits();
    // nal_ref_idc 2 keeps this picture as the reference that the next P picture's skipped
    // macroblocks copy.
    appendNal(out, 2, 1, w.data());
}

} // namespace camsim
