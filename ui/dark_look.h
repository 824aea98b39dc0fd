// The program's dark look, set once for the whole application at start-up:
// every window, message box, menu and dialog (also those added later) takes
// its colours from this palette unless it sets its own.
#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace pelorin {

// The panel colour of the main window and the pages, RGB(44, 44, 51).
inline const QColor kDarkPanel(44, 44, 51);

QPalette DarkPalette();

// Sets the palette (and the Fusion style, which follows the palette in full)
// on the application.
void ApplyDarkLook(QApplication& application);

} // namespace pelorin
