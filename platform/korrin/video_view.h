// The widget a player paints into: a child that covers its target widget and follows its size.
// It lets mouse input through to the target, and paints black until the first picture.
//
// It scales each picture as it paints it. Painting into the window's own 32-bit image (the usual
// case), it writes the scaled picture straight there; a grab, a partly covered view or another kind
// of surface gets the picture scaled into an image of the view's own first.
#pragma once

#include "scaler.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QPainter;
struct AVFrame;

namespace korrin {

class PictureExchange;

class VideoView : public QWidget {
    Q_OBJECT

  public:
    VideoView(QWidget* target, std::shared_ptr<PictureExchange> exchange);
    void moveTo(QWidget* target);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void cover(QWidget* target);
    bool scaleIntoSurface(QPainter& painter, const AVFrame* picture);

    std::shared_ptr<PictureExchange> m_exchange;
    Scaler m_scaler;
    QImage m_image; // only for paints that cannot take the picture straight
};

} // namespace korrin
