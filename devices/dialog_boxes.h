// Message boxes and modal showings shared by the device and remote
// configuration dialogs.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace pelorin {

// A user text of the string table as a QString.
QString DialogText(int stringId);

// Said when a password is longer than the device list keeps (15 bytes and
// the terminator): a cut one would no longer be the camera's.
QString PasswordTooLongText();

// A message box with OK; an empty caption gives the program's name.
void ShowDialogMessage(QWidget* parent, const QString& text, const QString& caption = QString());
void ShowDialogMessage(QWidget* parent, int stringId);
// OK and Cancel; true for OK. Cancel is the default, so a stray Enter
// destroys nothing.
bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption);

// Shows a heap-allocated dialog modally and deletes it afterwards. Safe when
// the dialog's parent goes away while it runs (the dialog goes with it).
// Returns the dialog's result, or QDialog::Rejected when it was destroyed.
int RunModal(QDialog* dialog);

} // namespace pelorin
