// Off-screen drawing context: draw into it as into the target, and the
// result lands on the target in one copy when it goes out of scope.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

namespace pelorin {

class CBMemDC {
  public:
    // target must be an active painter. An empty rect means the target's
    // clip box (or its whole device when it has no clipping). With copyFirst
    // the target's pixels under rect are copied in first; that needs a
    // target that can be read back (an image), elsewhere it starts clear.
    // On a printer there is nothing to gain: drawing goes straight through.
    explicit CBMemDC(QPainter* target, const QRect& rect = QRect(), bool copyFirst = false);
    ~CBMemDC();
    CBMemDC(const CBMemDC&) = delete;
    CBMemDC& operator=(const CBMemDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter* operator->() { return m_isMemory ? &m_painter : m_pDC; }
    QPainter& Painter() { return m_isMemory ? m_painter : *m_pDC; }

    bool IsMemory() const { return m_isMemory; }
    QRect Rect() const { return m_rect; }

  private:
    QImage m_bitmap;
    QPainter* m_pDC;
    QRect m_rect;
    bool m_isMemory;
    bool m_copiedFirst = false; // then the copy back replaces the rectangle
    QPainter m_painter;
};

} // namespace pelorin
