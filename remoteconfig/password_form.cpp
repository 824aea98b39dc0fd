/*
 * Adds old and new password fields with their labels to a page's grid and creates a Set button.
 * Pressing it checks the change against the device's stored password and, if it passes, sends the
 * set-password request. m_devIndex must name a device by then, or nothing happens, and a problem
 * shows a message box instead.
 */
#include "remoteconfig/password_form.h"

#include "app/strings.h"
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "devices/dialog_boxes.h"
#include "remoteconfig/page_controls.h"
#include "remoteconfig/remote_payloads.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pelorin {
namespace {

constexpr int kStrOld = 6048;
constexpr int kStrNew = 6049;
constexpr int kStrSet = 6050;

QLineEdit* passwordEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPasswordEditLength);
    edit->setMinimumWidth(180);
    return edit;
}

} // namespace

PasswordForm::PasswordForm(ClientInfo& store, QWidget* page, QGridLayout* grid)
    : QObject(page), m_store(store), m_page(page) {
    m_old = passwordEdit(page, IDC_OLD);
    m_new = passwordEdit(page, IDC_NEW);
    m_set = PageButton(page, IDC_SET, kStrSet);
    grid->addWidget(PageLabel(page, IDC_OLD_LABEL, kStrOld), 0, 0);
    grid->addWidget(m_old, 0, 1);
    grid->addWidget(PageLabel(page, IDC_NEW_LABEL, kStrNew), 1, 0);
    grid->addWidget(m_new, 1, 1);
    connect(m_set, &QPushButton::clicked, this, &PasswordForm::OnSet);
}

void PasswordForm::OnSet() {
    const std::string oldPassword = m_old->text().toStdString();
    const std::string newPassword = m_new->text().toStdString();
    const DevicePtr dev = m_store.device(m_devIndex);
    if (!dev) return;
    // Zero means the change may go ahead; any other value is a string id shown as it is, except
    // kPasswordTooLong, which has its own text.
    const int problem = PasswordChangeProblem(oldPassword, newPassword, dev->password());
    if (problem == kPasswordTooLong) {
        ShowDialogMessage(m_page, PasswordTooLongText());
        return;
    }
    if (problem) {
        ShowDialogMessage(m_page, problem);
        return;
    }
    // The new password is stored on the device record before the request goes out, and sent() is
    // emitted only on this path.
    const auto payload = EncodeSetPassword(oldPassword, newPassword);
    dev->setNewPassword(newPassword.c_str());
    SendIOCtrl(m_store, m_devIndex, IOTYPE_USER_IPCAM_SETPASSWORD_REQ, payload.data(), payload.size(), true);
    emit sent();
}

} // namespace pelorin
