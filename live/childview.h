// One video pane: a grey caption strip with the pane's text and a close
// button, and a black video area the player draws into. Mouse input is
// passed on to the page in the page's coordinates.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace pelorin {

class CGdipButton;

// Control ids of the pane, kept as object names.
constexpr int kPaneVideoId = 219;
constexpr int kPaneCloseId = 228;
constexpr int kPaneCaptionId = 1067;
// The message the close button sends to the page (wParam 228, lParam pane).
constexpr int kPaneCloseMessage = 2790;

// Mouse messages forwarded to the page.
enum class PaneMouse {
    Move = 0x200,
    LeftDown = 0x201,
    LeftUp = 0x202,
    LeftDoubleClick = 0x203,
    RightUp = 0x205
};

class CChildView : public QWidget {
    Q_OBJECT
  public:
    explicit CChildView(QWidget* parent = nullptr);

    void SetCaption(const char* text);
    QString Caption() const;
    // The talk-back indicator beside the close button: the microphone is
    // live to this pane's camera.
    void SetTalking(bool talking);
    bool Talking() const;
    QWidget* VideoWindow() const { return m_video; }
    CGdipButton* CloseButton() const { return m_close; }

    int paneNumber = -1;
    bool titleStrip = true;
    QRect videoRect;

  signals:
    // wParam 228, lParam = paneNumber, delivered synchronously.
    void childMessage(int message, int wParam, int lParam);
    void mouseForwarded(PaneMouse what, QPoint pagePoint);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    void forward(PaneMouse what, const QPoint& local);

    QWidget* m_video = nullptr;
    CGdipButton* m_close = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_talk = nullptr;
};

} // namespace pelorin
