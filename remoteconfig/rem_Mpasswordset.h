// The password page of the remote configuration dialog.
#pragma once

#include <QWidget>

namespace pelorin {

class ClientInfo;
class PasswordForm;

class rem_Mpasswordset : public QWidget {
    Q_OBJECT
  public:
    enum { IDD = 227 };
    explicit rem_Mpasswordset(ClientInfo& store, QWidget* parent = nullptr);

    int m_devIndex = -1;
    void OnInitDialog();
    PasswordForm* form() const { return m_form; }

  private:
    PasswordForm* m_form = nullptr;
};

} // namespace pelorin
