#include "devices/dialog_boxes.h"

#include "app/strings.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

namespace pelorin {

QString DialogText(int stringId) {
    return QString::fromUtf8(LoadString(stringId));
}

void ShowDialogMessage(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox::warning(parent, caption.isEmpty() ? QApplication::applicationName() : caption, text,
                         QMessageBox::Ok);
}

void ShowDialogMessage(QWidget* parent, int stringId) {
    ShowDialogMessage(parent, DialogText(stringId));
}

bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

int RunModal(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    const int result = dialog->exec();
    if (!guard) return QDialog::Rejected;
    delete guard.data();
    return result;
}

} // namespace pelorin
