// The add-device dialog: name, device ID and password of one camera, handed
// to the store (a new device, or an edit of the device with the same ID).
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace pelorin {

class ClientInfo;

class AddDev : public QDialog {
    Q_OBJECT
  public:
    enum { IDD = 136 };
    enum ControlId {
        IDC_NAME_LABEL = 1059,
        IDC_UID_LABEL = 1060,
        IDC_PASSWORD_LABEL = 1061,
        IDC_NAME = 1023,
        IDC_UID = 1021,
        IDC_PASSWORD = 1022,
        IDOK_CONFIRM = 1,
        IDCANCEL_CANCEL = 2,
    };

    explicit AddDev(ClientInfo& store, QWidget* parent = nullptr);

    // Presets, shown when the dialog opens.
    QString m_name;
    QString m_uid;
    QString m_password;

    int exec() override;

  private slots:
    void OnConfirm();

  private:
    void OnInitDialog();

    ClientInfo& m_store;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_uidEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
};

} // namespace pelorin
