// The device tree: a tree control that keeps a drawing style per item
// (text colour, bold, font, icon) and paints selected items in its own
// colour on a dark background. Right button down selects the item under
// the cursor; left button up and mouse moves are passed on to the page.
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPoint>
#include <QTreeWidget>

#include <optional>

namespace pelorin {

class CMyTreeCtrl : public QTreeWidget {
    Q_OBJECT
  public:
    struct ItemStyle {
        int textColour = -1; // 0xRRGGBB, -1 = the control's default
        bool hasIcon = false;
        std::optional<QFont> font;
        bool bold = false;
    };

    explicit CMyTreeCtrl(QWidget* parent = nullptr);

    void SetItemColor(QTreeWidgetItem* item, int colour);
    int GetItemColor(QTreeWidgetItem* item) const;
    void SetItemFont(QTreeWidgetItem* item, const QFont& font);
    bool GetItemFont(QTreeWidgetItem* item, QFont* font) const;
    void SetItemBold(QTreeWidgetItem* item, bool bold);
    bool GetItemBold(QTreeWidgetItem* item) const;
    void SetItemIcon(QTreeWidgetItem* item, bool hasIcon);
    void SetIcon(const QIcon& icon) { m_icon = icon; }
    // Forgets every style record (after the items are deleted).
    void ClearStyles() { m_styles.clear(); }

    // The style record of an item, null when it has none.
    const ItemStyle* Style(const QTreeWidgetItem* item) const;
    const QIcon& Icon() const { return m_icon; }

  signals:
    void mouseForwarded(int message, QPoint pagePoint);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    ItemStyle& record(QTreeWidgetItem* item);
    QHash<const QTreeWidgetItem*, ItemStyle> m_styles;
    QIcon m_icon;
};

} // namespace pelorin
