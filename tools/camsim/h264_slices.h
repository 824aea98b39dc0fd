// Hand-written H.264 slices that change a picture cheaply: macroblocks sent
// as raw samples (I_PCM) where the picture changed, skipped everywhere else.
// They are laid over a key frame from a real encoder, whose parameter sets
// fix the header fields these slices must agree with.
#pragma once

#include "yuv.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace camsim {

struct H264Params {
    int log2MaxFrameNum = 4;
    int pocType = 2;
    int log2MaxPocLsb = 4;
    int widthMbs = 0;
    int heightMbs = 0;
    int ppsId = 0;
    bool bottomFieldPicOrder = false;
    bool deblockingControl = false;
    bool redundantPicCnt = false;
};

// Reads the fields above from an SPS and a PPS (escaped NAL payloads with
// their header byte). Fails for streams these slices cannot follow (CABAC,
// interlace, slice groups, weighted prediction, picture order type 1).
std::optional<H264Params> parseParameterSets(std::span<const uint8_t> sps, std::span<const uint8_t> pps);

struct SliceStart {
    uint32_t firstMb = 0;
    uint32_t idrPicId = 0;
};
std::optional<SliceStart> parseIdrSliceStart(std::span<const uint8_t> nal, const H264Params& p);

// An IDR slice (NAL type 5) of I_PCM macroblocks firstMb .. firstMb+count-1.
void appendPcmIdrSlice(std::vector<uint8_t>& out, const H264Params& p, uint32_t idrPicId, const Yuv& picture,
                       int firstMb, int count);

// A P picture (NAL type 1, one slice) with frame number `frameNum` counted
// from the last IDR: the listed macroblocks are I_PCM from `picture`, all
// others are skipped (copied from the previous picture).
void appendPcmPFrame(std::vector<uint8_t>& out, const H264Params& p, uint32_t frameNum, const Yuv& picture,
                     std::span<const int> changedMbs);

} // namespace camsim
