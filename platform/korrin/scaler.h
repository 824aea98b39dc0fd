// Converts a decoded picture to the widget's size and 32-bit pixels with libswscale, in the two steps
// it does fastest: scaled in YUV 4:2:2 to the target size, then converted to RGB by its vector
// converter. In one step libswscale takes a slow general path at many sizes (3 to 8 times slower at
// an odd width); 4:2:2 keeps the colour's vertical detail that the one-step path keeps. At an odd
// width the colour may sit up to a pixel off towards the right edge.
//
// libswscale writes whole groups of 8 or 16 pixels and counts on the padding its own buffers have
// past the end of each row. The pixels go into a window's image beside other widgets, so only the
// target rectangle is ever written: the vector converter writes the columns up to the last multiple
// of 16 and the rows up to the last even one straight there. The rest (at most 15 columns and one
// row) it converts into a small padded image, from where just those pixels are copied. It works on
// pairs of rows: an odd last row is paired with a copy of itself. The YUV and padded images are
// shared by the scalers of a thread: the GUI thread paints one pane after another, and one set stays
// in the cache where sixteen would not.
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
    // little-endian machine) to `pixels`, rows `stride` bytes apart. Writes nothing outside the
    // size.width() x size.height() pixels there.
    bool convert(const AVFrame* frame, QSize size, uint8_t* pixels, int stride);
    // The same into `out`, reallocated only when its size differs.
    bool convert(const AVFrame* frame, QSize size, QImage& out);

  private:
    bool prepare(QSize size);
    void release();

    SwsContext* m_resize = nullptr; // the decoded picture to YUV 4:2:2 at the target size
    SwsContext* m_body = nullptr;   // whole groups of 16 columns, pairs of rows
    SwsContext* m_right = nullptr;  // the last 16 or 17 columns, every row: for the last width % 16
    SwsContext* m_bottom = nullptr; // the last row of an odd height and its copy: for the body's columns
    QSize m_size;                   // the size the converters are made for
};

} // namespace korrin
