// Converts a decoded picture straight to the widget's size and pixel format in one libswscale step.
#pragma once

#include <QImage>

struct AVFrame;
struct SwsContext;

namespace korrin {

class Scaler {
  public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Fills `out` (reallocated only when its size differs) with the frame scaled to `size`.
    bool convert(const AVFrame* frame, QSize size, QImage& out);

  private:
    SwsContext* m_context = nullptr;
};

} // namespace korrin
