/*
 * Builds the standalone first-password dialog from the same PasswordForm the password tab uses.
 * The device index is fixed at construction, and Set and Cancel sit in a right-aligned row beneath
 * the edits. A sent change accepts the dialog and Cancel rejects it.
 */
#include "remoteconfig/rem_passwordset.h"

#include "device/client_info.h"
#include "devices/dialog_boxes.h"
#include "remoteconfig/page_controls.h"
#include "remoteconfig/password_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace pelorin {
namespace {
constexpr int kStrPasswordSetting = 6045;
constexpr int kStrCancel = 6080;
} // namespace

rem_passwordset::rem_passwordset(ClientInfo& store, int deviceIndex, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD));
    setWindowTitle(DialogText(kStrPasswordSetting));
    auto* grid = new QGridLayout(this);
    m_form = new PasswordForm(store, this, grid);
    m_form->m_devIndex = deviceIndex;
    // Making Set the default button is what lets Enter in either edit set the password here,
    // unlike the tab, which connects returnPressed itself.
    QPushButton* cancel = PageButton(this, IDC_CANCEL, kStrCancel);
    // Enter sets the password, Escape cancels.
    m_form->setButton()->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_form->setButton());
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_form, &PasswordForm::sent, this, &QDialog::accept);
    m_form->oldEdit()->setFocus();
}

void ShowFirstPasswordDialog(QWidget* parent, ClientInfo& store, int deviceIndex) {
    // An index with no device opens nothing, so the form is only shown for a device the store
    // holds.
    if (!store.device(deviceIndex)) return;
    RunModal(new rem_passwordset(store, deviceIndex, parent));
}

} // namespace pelorin
