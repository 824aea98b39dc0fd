/*
 * Builds the dark palette from kDarkPanel and a few local colours. ApplyDarkLook installs the
 * Fusion style, if this Qt build can create it, and then the palette on the application.
 */
#include "ui/dark_look.h"

#include <QApplication>
#include <QStyleFactory>

namespace pelorin {
namespace {

const QColor kField(30, 30, 36);       // text fields and lists
const QColor kButton(62, 62, 72);      // push buttons
const QColor kHighlight(49, 106, 197); // selection, as in the device tree
const QColor kMuted(128, 128, 128);    // disabled text

} // namespace

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, kDarkPanel);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, kField);
    p.setColor(QPalette::AlternateBase, kDarkPanel);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, kMuted);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, kHighlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, kField);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, QColor(90, 160, 230));
    // The bevel and frame shades come from the button and field colours: lighter(130) raises
    // brightness by 30 %, darker(130) divides it by 1.3.
    p.setColor(QPalette::Light, kButton.lighter(130));
    p.setColor(QPalette::Midlight, kButton.lighter(115));
    p.setColor(QPalette::Mid, kButton.darker(130));
    p.setColor(QPalette::Dark, kField.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // Setting a colour without a group sets it for every group, so these disabled colours must
    // come after the calls above or they would be overwritten. All other disabled roles keep the
    // shared colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kMuted);
    p.setColor(QPalette::Disabled, QPalette::Button, kDarkPanel);
    return p;
}

void ApplyDarkLook(QApplication& application) {
    // When Fusion cannot be created, the current style stays, and the palette is still applied.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    application.setPalette(DarkPalette());
}

} // namespace pelorin
