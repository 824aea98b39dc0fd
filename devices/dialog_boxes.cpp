/*
 * Wraps QMessageBox and modal QDialog runs so that a heap object is deleted after its modal loop.
 * When the parent destroys the object during the loop, the QPointer becomes null and no second
 * delete happens.
 */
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

QString PasswordTooLongText() {
    // Only the UI language chooses the text: Chinese gets its own string and every other language
    // gets the English one.
    return uiLanguage() == UiLanguage::Chinese ? QStringLiteral("密码最多15个字符")
                                               : QStringLiteral("A password can have at most 15 characters");
}

namespace {

// A box on the heap: if its parent goes while it runs, the box goes with it
// and counts as cancelled.
QMessageBox::StandardButton runBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                   const QString& text, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton) {
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, parent);
    box->setDefaultButton(defaultButton);
    const int answer = box->exec();
    // A null pointer means the box was destroyed during exec, so its answer is discarded and
    // Cancel is returned.
    if (!box) return QMessageBox::Cancel;
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(answer);
}

} // namespace

void ShowDialogMessage(QWidget* parent, const QString& text, const QString& caption) {
    runBox(parent, QMessageBox::Warning, caption.isEmpty() ? QApplication::applicationName() : caption, text,
           QMessageBox::Ok, QMessageBox::Ok);
}

void ShowDialogMessage(QWidget* parent, int stringId) {
    ShowDialogMessage(parent, DialogText(stringId));
}

bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    // Only an explicit OK gives true; a destroyed box yields Cancel and so false.
    return runBox(parent, QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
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
