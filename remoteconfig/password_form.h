// The old and new password edits with their Set button, and the checks and
// the password-change command both password pages share.
#pragma once

#include <QObject>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pelorin {

class ClientInfo;

class PasswordForm : public QObject {
    Q_OBJECT
  public:
    enum { IDC_OLD_LABEL = 1053, IDC_OLD = 1051, IDC_NEW_LABEL = 1054, IDC_NEW = 1052, IDC_SET = 1047 };

    // Puts the labels, edits and Set into `grid` of `page`, from its first row.
    PasswordForm(ClientInfo& store, QWidget* page, QGridLayout* grid);

    int m_devIndex = -1;
    QPushButton* setButton() const { return m_set; }
    QLineEdit* oldEdit() const { return m_old; }
    QLineEdit* newEdit() const { return m_new; }

  signals:
    // The change went out (whatever the camera then says).
    void sent();

  private slots:
    void OnSet();

  private:
    ClientInfo& m_store;
    QWidget* m_page;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QPushButton* m_set = nullptr;
};

} // namespace pelorin
