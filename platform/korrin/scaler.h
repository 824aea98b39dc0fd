// Converts a decoded picture straight to the widget's size and pixel format in one libswscale step.
#pragma once

#include <QImage>

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace korrin {

class Scaler {
  public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Writes the frame scaled to `size` as 32-bit B, G, R, 0xFF pixels (QImage::Format_RGB32 on a
    // little-endian machine) to `pixels`, rows `stride` bytes apart.
    bool convert(const AVFrame* frame, QSize size, uint8_t* pixels, int stride);
    // The same into `out`, reallocated only when its size differs.
    bool convert(const AVFrame* frame, QSize size, QImage& out);

  private:
    SwsContext* m_context = nullptr;
};

} // namespace korrin
