// The first-password dialog for a camera still on its factory password:
// the same fields as the password page, and Cancel.
#pragma once

#include <QDialog>

namespace pelorin {

class ClientInfo;
class PasswordForm;

class rem_passwordset : public QDialog {
    Q_OBJECT
  public:
    enum { IDD = 226, IDC_CANCEL = 4 };
    rem_passwordset(ClientInfo& store, int deviceIndex, QWidget* parent = nullptr);

    PasswordForm* form() const { return m_form; }

  private:
    PasswordForm* m_form = nullptr;
};

// Shows the dialog modally for the device (the first-time password prompt).
void ShowFirstPasswordDialog(QWidget* parent, ClientInfo& store, int deviceIndex);

} // namespace pelorin
