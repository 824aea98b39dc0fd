/*
 * Makes page labels and buttons with string-table text and the numeric id as object name, for
 * lookup by id.
 */
#include "remoteconfig/page_controls.h"

#include "devices/dialog_boxes.h"

#include <QLabel>
#include <QPushButton>

namespace pelorin {

QLabel* PageLabel(QWidget* parent, int id, int stringId) {
    auto* label = new QLabel(DialogText(stringId), parent);
    label->setObjectName(QString::number(id));
    return label;
}

QPushButton* PageButton(QWidget* parent, int id, int stringId) {
    auto* button = new QPushButton(DialogText(stringId), parent);
    button->setObjectName(QString::number(id));
    // Keeps Enter from pressing this button.
    button->setAutoDefault(false);
    return button;
}

} // namespace pelorin
