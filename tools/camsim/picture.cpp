/*
 * Draws a simulated camera's picture into a Yuv frame and reads its frame number back. drawOverlay
 * paints the 16-pixel text row and the 16-pixel number row, then sets the chroma under both to
 * neutral 128. drawScene fills the rows below kOverlayRows with a checkerboard panorama shifted by
 * pan and tilt, and labels its grid crossings. The number row is a white marker block, a black
 * block, then 24 bits with the most significant first, each block width/40 pixels wide;
 * readFrameNumber samples those blocks to get the number back.
 */
#include "picture.h"

#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace camsim {
namespace {

constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kTextBackground = 40;

int blockWidth(int width) {
    return width / kBlockColumns;
}

} // namespace

std::string overlayLine(const OverlayState& s) {
    char ptz[32];
    std::snprintf(ptz, sizeof ptz, "P%+03d T%+03d", s.pan, s.tilt);
    return s.name + "  " + s.clock + "  " + ptz;
}

void drawTextRow(Yuv& pic, const std::string& line) {
    pic.fillRect(0, 0, pic.width, 16, kTextBackground);
    // Pictures at least 640 wide get double-size text; (16 - 7*scale)/2 centres 7*scale rows of
    // text in the 16-row band, e.g. 1 for scale 2.
    int scale = pic.width >= 640 ? 2 : 1;
    drawText(pic, 4, (16 - 7 * scale) / 2, scale, line, kWhite);
}

void drawNumberRow(Yuv& pic, uint32_t frameNumber) {
    pic.fillRect(0, 16, pic.width, 16, kBlack);
    int bw = blockWidth(pic.width);
    pic.fillRect(0, 16, bw, 16, kWhite);
    // Bit i goes to block 2+i. For example, with width 320, bw is 8 and frame 5 (binary 101)
    // lights blocks 23 and 25 beside the white block 0.
    for (int bit = 0; bit < kFrameNumberBits; ++bit)
        if (frameNumber & (1u << (kFrameNumberBits - 1 - bit)))
            pic.fillRect((2 + bit) * bw, 16, bw, 16, kWhite);
}

void drawOverlay(Yuv& pic, const OverlayState& s) {
    drawTextRow(pic, overlayLine(s));
    drawNumberRow(pic, s.frameNumber);
    // Chroma planes are half size each way, so the 32 overlay rows are 16 chroma rows of width/2
    // samples.
    std::fill(pic.u.begin(), pic.u.begin() + (kOverlayRows / 2) * (pic.width / 2), uint8_t(128));
    std::fill(pic.v.begin(), pic.v.begin() + (kOverlayRows / 2) * (pic.width / 2), uint8_t(128));
}

void drawScene(Yuv& pic, int pan, int tilt) {
    int ox = pan * kPtzStepPixels, oy = tilt * kPtzStepPixels;
    for (int y = kOverlayRows; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            // The 4096 offset keeps world coordinates positive even at pan -20 (-640 pixels), so /
            // and % don't round toward zero across negative values.
            int wx = x + ox + 4096, wy = y + oy + 4096;
            bool dark = ((wx / 64) + (wy / 64)) & 1;
            bool line = wx % 128 == 0 || wy % 128 == 0;
            // Every 128th world row and column is a 200 line; other pixels get 70 or 110 in
            // alternating 64-pixel squares, plus a ramp of 0 to 31 down each square.
            pic.y[size_t(y) * pic.width + x] = line ? 200 : uint8_t((dark ? 70 : 110) + (wy % 64) / 2);
        }
    for (int y = kOverlayRows / 2; y < pic.height / 2; ++y)
        for (int x = 0; x < pic.width / 2; ++x) {
            double wx = 2 * x + ox, wy = 2 * y + oy;
            pic.u[size_t(y) * (pic.width / 2) + x] = uint8_t(128 + 60 * std::sin(wx / 180.0));
            pic.v[size_t(y) * (pic.width / 2) + x] = uint8_t(128 + 60 * std::cos(wy / 140.0));
        }
    // Grid labels say where the view is, so a pan or tilt shows plainly.
    int scale = pic.width >= 640 ? 2 : 1;
    // Rounds up to the first 128-multiple grid line at or after the view's edge; with no pan, 4096
    // sits at screen 0 and is labelled 0.
    for (int gy = (oy + 4096 + 127) / 128 * 128; gy - oy - 4096 < pic.height; gy += 128)
        for (int gx = (ox + 4096 + 127) / 128 * 128; gx - ox - 4096 < pic.width; gx += 128) {
            int x = gx - ox - 4096 + 4, y = gy - oy - 4096 + 4;
            // Labels starting in the overlay are skipped so they never overwrite the text or
            // marker blocks.
            if (y < kOverlayRows) continue;
            char label[24];
            std::snprintf(label, sizeof label, "%d,%d", (gx - 4096) / 128, (gy - 4096) / 128);
            drawText(pic, x, y, scale, label, kWhite);
        }
}

std::optional<uint32_t> readFrameNumber(const uint8_t* luma, int width, int stride) {
    int bw = blockWidth(width);
    // Row 24 is the middle of the number band (rows 16 to 31); the middle pixel of a block above
    // 128 counts as white.
    auto bitAt = [&](int block) { return luma[size_t(24) * stride + block * bw + bw / 2] > 128; };
    // Without the white-then-black marker, the picture is taken to carry no number.
    if (!bitAt(0) || bitAt(1)) return std::nullopt;
    uint32_t n = 0;
    for (int bit = 0; bit < kFrameNumberBits; ++bit)
        n = (n << 1) | (bitAt(2 + bit) ? 1 : 0);
    return n;
}

std::string clockText(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    tm parts{};
    localtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace camsim
