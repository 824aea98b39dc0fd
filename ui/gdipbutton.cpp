/*
 * An image button whose pictures load by resource id. BuildLooks turns them into ready images:
 * normal, pressed (shifted one pixel), hot (colour matrix) and grey disabled. paintEvent copies
 * the one that CurrentLook picks from the button's state. In toggle mode each press switches
 * between the main and alternate families. A single-shot timer started on entry shows the tooltip,
 * and Qt's own ToolTip events are swallowed. With a notify target set, left-button press and
 * release emit signals carrying the notify id.
 */
#include "ui/gdipbutton.h"

#include "app/strings.h"
#include "ui/colormatrix.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace pelorin {

CGdipButton::CGdipButton(QWidget* parent) : QAbstractButton(parent) {
    m_toolTipTimer.setSingleShot(true);
    m_toolTipTimer.setInterval(kToolTipDelayMs);
    connect(&m_toolTipTimer, &QTimer::timeout, this, &CGdipButton::ShowToolTip);
    // Toggling on the press (mouse or keyboard) shows the other family
    // already while the button is held, and once per press.
    connect(this, &QAbstractButton::pressed, this, [this] {
        // The pressed signal comes once per press, so holding the button does not repeat the flip;
        // the disabled look blocks it.
        if (m_toggle && !m_disabledLook) m_altState = m_altState ? 0 : 1;
    });
}

CGdipButton::~CGdipButton() {
    // Only hides the tooltip while it shows this button's text, so another widget's tooltip stays
    // up.
    if (m_hot && QToolTip::isVisible() && QToolTip::text() == m_toolTipText) QToolTip::hideText();
}

bool CGdipButton::LoadMainImage(int id, const char* type) {
    m_pStdImage = std::make_unique<CGdiPlusBitmapResource>();
    // The looks are rebuilt even when the load fails; the emptied loader then leaves no looks, and
    // the button paints nothing.
    const bool loaded = m_pStdImage->Load(id, type);
    BuildLooks();
    return loaded;
}

bool CGdipButton::LoadAlternateImage(int id, const char* type) {
    // Set even when the load fails, so toggle mode can still be turned on; CurrentLook then falls
    // back to the normal family.
    m_hasAlternate = true;
    m_pAltImage = std::make_unique<CGdiPlusBitmapResource>();
    const bool loaded = m_pAltImage->Load(id, type);
    BuildLooks();
    return loaded;
}

void CGdipButton::SetToggleMode(bool toggle) {
    // Ignored until an alternate picture has been requested, so LoadAlternateImage must come
    // first.
    if (m_hasAlternate) m_toggle = toggle;
}

void CGdipButton::SetImageType(int type) {
    // Any non-zero value selects the alternate family; kDisabledImage also forces the grey look
    // until another type is set.
    m_altState = type;
    m_disabledLook = type == kDisabledImage;
    update();
}

void CGdipButton::SetToolTip(const QString& text, bool activate) {
    // Empty text is ignored and the previous text is kept. A false activate lasts only until the
    // next enter, which sets it back to true.
    if (text.isEmpty()) return;
    m_toolTipText = text;
    m_toolTipActive = activate;
    setAccessibleDescription(text);
    if (!activate) m_toolTipTimer.stop();
}

void CGdipButton::SetToolTip(int stringId, bool activate) {
    SetToolTip(QString::fromUtf8(LoadString(stringId)), activate);
}

void CGdipButton::SetNotify(QObject* window, int id) {
    // The window is only tested for null; the signals come from this button, and the window is
    // never sent anything.
    m_notifyWindow = window;
    m_notifyId = id;
}

// The looks are made once per picture, so a paint is one image copy.
CGdipButton::Family CGdipButton::MakeFamily(const QImage& picture) {
    Family family;
    family.normal = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    family.pressed = QImage(picture.size(), QImage::Format_ARGB32_Premultiplied);
    family.pressed.fill(Qt::transparent);
    QPainter shifted(&family.pressed);
    shifted.drawImage(QPoint(1, 1), family.normal);
    shifted.end();
    family.hot = ApplyColorMatrix(picture, kHotMatrix);
    return family;
}

void CGdipButton::BuildLooks() {
    // Looks are dropped first, so a failed load leaves no stale images. The grey look comes from
    // the main picture only.
    DropLooks();
    if (!m_pStdImage || m_pStdImage->IsEmpty()) return;
    m_normal = MakeFamily(m_pStdImage->Bitmap());
    m_disabled = ApplyColorMatrix(m_pStdImage->Bitmap(), kDisabledMatrix);
    if (m_pAltImage && !m_pAltImage->IsEmpty()) m_alternate = MakeFamily(m_pAltImage->Bitmap());
    // The size hint follows the main picture, so the layout has to be told.
    updateGeometry();
    update();
}

void CGdipButton::DropLooks() {
    m_normal = {};
    m_alternate = {};
    m_disabled = {};
}

CGdipButton::Look CGdipButton::CurrentLook() const {
    // Priority: no picture, then disabled, then held down, then hovered, then the resting look.
    if (m_normal.normal.isNull()) return Look::None;
    if (m_disabledLook || !isEnabled()) return Look::Disabled;
    // A missing alternate picture falls back to the normal family.
    const bool alternate = m_altState != 0 && !m_alternate.normal.isNull();
    if (isDown()) return alternate ? Look::AlternatePressed : Look::NormalPressed;
    if (m_hot) return alternate ? Look::AlternateHot : Look::NormalHot;
    return alternate ? Look::Alternate : Look::Normal;
}

QImage CGdipButton::LookImage(Look look) const {
    switch (look) {
    case Look::None:
        return {};
    case Look::Normal:
        return m_normal.normal;
    case Look::NormalPressed:
        return m_normal.pressed;
    case Look::NormalHot:
        return m_normal.hot;
    case Look::Alternate:
        return m_alternate.normal;
    case Look::AlternatePressed:
        return m_alternate.pressed;
    case Look::AlternateHot:
        return m_alternate.hot;
    case Look::Disabled:
        return m_disabled;
    }
    return {};
}

QSize CGdipButton::sizeHint() const {
    // 20 x 20 until a main picture loads; the alternate picture never changes the hint.
    return m_normal.normal.isNull() ? QSize(20, 20) : m_normal.normal.size();
}

bool CGdipButton::event(QEvent* e) {
    // The tooltip is ours, on its own shorter delay.
    if (e->type() == QEvent::ToolTip) return true;
    return QAbstractButton::event(e);
}

void CGdipButton::paintEvent(QPaintEvent*) {
    const QImage look = LookImage(CurrentLook());
    if (look.isNull()) return;
    QPainter painter(this);
    // Drawn at its own size from the top-left; a larger widget keeps the rest unpainted.
    painter.drawImage(QPoint(0, 0), look);
}

void CGdipButton::enterEvent(QEnterEvent* e) {
    m_hot = true;
    m_toolTipActive = true;
    if (!m_toolTipText.isEmpty()) m_toolTipTimer.start();
    update();
    QAbstractButton::enterEvent(e);
}

void CGdipButton::leaveEvent(QEvent* e) {
    m_hot = false;
    m_toolTipTimer.stop();
    if (QToolTip::isVisible() && QToolTip::text() == m_toolTipText) QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(e);
}

void CGdipButton::ShowToolTip() {
    if (!m_hot || !m_toolTipActive || m_toolTipText.isEmpty()) return;
    QPoint at = QCursor::pos();
    // If the cursor lies outside the button when the timer fires, the tooltip shows at the
    // button's centre.
    if (!rect().contains(mapFromGlobal(at))) at = mapToGlobal(rect().center());
    QToolTip::showText(at, m_toolTipText, this);
}

void CGdipButton::mousePressEvent(QMouseEvent* e) {
    // Emitted before the base class handles the press, so gdipButtonDown comes before pressed and
    // before the toggle flip.
    if (e->button() == Qt::LeftButton && m_notifyWindow) emit gdipButtonDown(m_notifyId);
    QAbstractButton::mousePressEvent(e);
}

void CGdipButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_notifyWindow) emit gdipButtonUp(m_notifyId);
    QAbstractButton::mouseReleaseEvent(e);
}

void CGdipButton::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second click of a double click is one more press.
    mousePressEvent(e);
}

} // namespace pelorin
