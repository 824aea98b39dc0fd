// The image button of every page: a picture with normal, hot, pressed and
// disabled looks, an optional alternate picture family, a toggle mode, a
// tooltip shown after 200 ms and press/release notifications for
// press-and-hold buttons (pan/tilt).
#pragma once

#include "ui/gdiplusbitmap.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

namespace pelorin {

// Message numbers of the press/release notifications, kept because the
// pages name them (WM_USER + 1000, WM_USER + 1001).
inline constexpr int WM_GDIPBTN_DOWN = 2024;
inline constexpr int WM_GDIPBTN_UP = 2025;

class CGdipButton : public QAbstractButton {
    Q_OBJECT

  public:
    // The picture families and the greyscale look, as SetImageType takes them.
    enum ImageType { kNormalImage = 0, kAlternateImage = 1, kDisabledImage = 2 };
    // What the next paint shows.
    enum class Look {
        None,
        Normal,
        NormalPressed,
        NormalHot,
        Alternate,
        AlternatePressed,
        AlternateHot,
        Disabled
    };

    static constexpr int kToolTipDelayMs = 200;

    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    // Loads the normal picture (type "PNG" for the buttons); a second call
    // replaces the first picture. Returns the load result.
    bool LoadMainImage(int id, const char* type = "PNG");
    // Loads the alternate picture. The button counts as having an alternate
    // family (toggle mode allowed) even when the load fails; the normal
    // pictures then stand in for it.
    bool LoadAlternateImage(int id, const char* type = "PNG");

    // Each press switches between the normal and the alternate family; only
    // with an alternate picture.
    void SetToggleMode(bool toggle);
    // 0 normal family, 1 alternate family, 2 greyscale look in every state.
    void SetImageType(int type);
    // Tooltip text; an empty text changes nothing. activate = false keeps it
    // quiet until the pointer next enters the button.
    void SetToolTip(const QString& text, bool activate = true);
    // Tooltip from the user text table.
    void SetToolTip(int stringId, bool activate = true);

    // Press and release of the left button then emit gdipButtonDown /
    // gdipButtonUp with the id (before the click itself is handled); no
    // window (nullptr) turns the notifications off.
    void SetNotify(QObject* window, int id);

    int AlternateState() const { return m_altState; }
    bool HasAlternate() const { return m_hasAlternate; }
    bool IsToggle() const { return m_toggle; }
    bool IsHot() const { return m_hot; }
    QString ToolTipText() const { return m_toolTipText; }
    Look CurrentLook() const;
    // The prepared picture of a look (null before the looks are built or
    // when the button has no normal picture).
    QImage LookImage(Look look) const;

    QSize sizeHint() const override;

  signals:
    void gdipButtonDown(int notifyId); // WM_GDIPBTN_DOWN
    void gdipButtonUp(int notifyId);   // WM_GDIPBTN_UP

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    struct Family {
        QImage normal, pressed, hot;
    };

    void BuildLooks();
    void DropLooks();
    void ShowToolTip();
    static Family MakeFamily(const QImage& picture);

    bool m_hasAlternate = false;
    bool m_disabledLook = false;
    bool m_toggle = false;
    bool m_hot = false;
    bool m_toolTipActive = false;
    int m_altState = 0;
    std::unique_ptr<CGdiPlusBitmapResource> m_pAltImage;
    std::unique_ptr<CGdiPlusBitmapResource> m_pStdImage;
    QString m_toolTipText;
    QTimer m_toolTipTimer;
    QPointer<QObject> m_notifyWindow;
    int m_notifyId = 0;
    Family m_normal;
    Family m_alternate;
    QImage m_disabled;
};

} // namespace pelorin
