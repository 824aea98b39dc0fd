// The widget a player paints into: a child that covers its target widget and follows its size.
// It lets mouse input through to the target, and paints black until the first picture.
#pragma once

#include <QWidget>

#include <memory>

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

    std::shared_ptr<PictureExchange> m_exchange;
};

} // namespace korrin
