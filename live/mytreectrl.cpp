/*
 * Implements the device tree control. Item styles live in a hash keyed by item address: the
 * setters create a record on demand and repaint the viewport, and the getters fall back to
 * defaults when an item has none. The delegate that the constructor installs reads those records
 * on every paint. The mouse overrides run before the base handling: a right press makes the row
 * under the cursor current, and a left release or any move is emitted as mouseForwarded, with the
 * point in the coordinates of the tree's parent.
 */
#include "live/mytreectrl.h"

#include "live/childview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace pelorin {
namespace {

// Used by both the palette and the delegate's fill, so styled and plain rows share one background.
const QColor kTreeBackground(51, 51, 51);
const QColor kSelection(49, 106, 197);
// Lightness from which a text colour reads on the tree's background.
constexpr int kReadableOnDark = 128;

// Draws each item with its style record: font, bold weight, text colour,
// the selection colour behind selected text, and the control's icon.
class StyledItemDelegate : public QStyledItemDelegate {
  public:
    explicit StyledItemDelegate(CMyTreeCtrl* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        const CMyTreeCtrl::ItemStyle* style = m_tree->Style(item);
        if (style) {
            if (style->font) opt.font = *style->font;
            // A style's font replaces the view's font first, so bold then sets ExtraBold on
            // whichever font is in force.
            if (style->bold) opt.font.setWeight(QFont::ExtraBold);
            // Styled items stand on the panel's dark background like the root.
            // A text colour chosen for a light background (black for devices)
            // would vanish there: such items are written in the tree's own
            // light text colour.
            if (!(opt.state & QStyle::State_Selected)) painter->fillRect(opt.rect, kTreeBackground);
            if (style->textColour != -1) {
                const QColor colour = QColor::fromRgb(QRgb(style->textColour));
                if (colour.lightness() >= kReadableOnDark) opt.palette.setColor(QPalette::Text, colour);
            }
        }
        // The selection colours are set for every row, styled or not.
        opt.palette.setColor(QPalette::Highlight, kSelection);
        opt.palette.setColor(QPalette::HighlightedText, Qt::white);
        QStyledItemDelegate::paint(painter, opt, index);
        // The icon is drawn after the base paint, at 16 by 16 near the row's left edge, on top of
        // what is already there.
        if (style && style->hasIcon && !m_tree->Icon().isNull())
            m_tree->Icon().paint(painter, QRect(opt.rect.left() + 2, opt.rect.top() + 1, 16, 16));
    }

  private:
    CMyTreeCtrl* m_tree;
};

} // namespace

CMyTreeCtrl::CMyTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setItemDelegate(new StyledItemDelegate(this));
    setIconSize(QSize(18, 18));
    setRootIsDecorated(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kTreeBackground);
    pal.setColor(QPalette::Window, kTreeBackground);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
    setFrameShape(QFrame::NoFrame);
}

// operator[] inserts a default record when the item has none, so any setter call marks the item as
// styled for the delegate.
CMyTreeCtrl::ItemStyle& CMyTreeCtrl::record(QTreeWidgetItem* item) {
    return m_styles[item];
}

// The pointer points into the hash and stays valid only until the hash changes.
const CMyTreeCtrl::ItemStyle* CMyTreeCtrl::Style(const QTreeWidgetItem* item) const {
    auto it = m_styles.find(item);
    return it == m_styles.end() ? nullptr : &*it;
}

void CMyTreeCtrl::SetItemColor(QTreeWidgetItem* item, int colour) {
    record(item).textColour = colour;
    viewport()->update();
}

int CMyTreeCtrl::GetItemColor(QTreeWidgetItem* item) const {
    const ItemStyle* s = Style(item);
    return s ? s->textColour : -1;
}

void CMyTreeCtrl::SetItemFont(QTreeWidgetItem* item, const QFont& font) {
    record(item).font = font;
    viewport()->update();
}

bool CMyTreeCtrl::GetItemFont(QTreeWidgetItem* item, QFont* font) const {
    const ItemStyle* s = Style(item);
    // Returns false when the item has no record or no font; font may be null when the caller only
    // wants to test.
    if (!s || !s->font) return false;
    if (font) *font = *s->font;
    return true;
}

void CMyTreeCtrl::SetItemBold(QTreeWidgetItem* item, bool bold) {
    record(item).bold = bold;
    viewport()->update();
}

bool CMyTreeCtrl::GetItemBold(QTreeWidgetItem* item) const {
    const ItemStyle* s = Style(item);
    return s && s->bold;
}

void CMyTreeCtrl::SetItemIcon(QTreeWidgetItem* item, bool hasIcon) {
    record(item).hasIcon = hasIcon;
    viewport()->update();
}

void CMyTreeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // The row under the cursor becomes current before the base handler runs, so currentItem()
        // names the right-clicked row.
        if (QTreeWidgetItem* item = itemAt(e->position().toPoint())) setCurrentItem(item);
    }
    QTreeWidget::mousePressEvent(e);
}

void CMyTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    // The point is mapped from the viewport to the tree and then to the tree's parent; only a
    // left-button release is forwarded.
    if (e->button() == Qt::LeftButton)
        emit mouseForwarded(int(PaneMouse::LeftUp),
                            mapToParent(viewport()->mapToParent(e->position().toPoint())));
    QTreeWidget::mouseReleaseEvent(e);
}

void CMyTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    emit mouseForwarded(int(PaneMouse::Move), mapToParent(viewport()->mapToParent(e->position().toPoint())));
    QTreeWidget::mouseMoveEvent(e);
}

} // namespace pelorin
