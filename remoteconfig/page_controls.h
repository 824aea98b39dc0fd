// Controls of the remote configuration pages: texts from the string table,
// numeric ids as object names, buttons that Enter does not press.
// DialogText (devices/dialog_boxes.h) gives the texts.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace pelorin {

constexpr int IDC_REFRESH = 1048;

QLabel* PageLabel(QWidget* parent, int id, int stringId);
QPushButton* PageButton(QWidget* parent, int id, int stringId);

} // namespace pelorin
