#include "remoteconfig/page_controls.h"

#include "app/strings.h"

#include <QLabel>
#include <QPushButton>

namespace pelorin {

QString PageText(int stringId) {
    return QString::fromUtf8(LoadString(stringId));
}

QLabel* PageLabel(QWidget* parent, int id, int stringId) {
    auto* label = new QLabel(PageText(stringId), parent);
    label->setObjectName(QString::number(id));
    return label;
}

QPushButton* PageButton(QWidget* parent, int id, int stringId) {
    auto* button = new QPushButton(PageText(stringId), parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

} // namespace pelorin
