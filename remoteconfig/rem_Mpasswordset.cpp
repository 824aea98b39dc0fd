/*
 * Builds the password tab of the remote configuration dialog around a PasswordForm. It places the
 * form's Set button under the edits and clears both edits once the form reports the change sent.
 * OnInitDialog must run after m_devIndex is set, because it copies the index into the form.
 */
#include "remoteconfig/rem_Mpasswordset.h"

#include "remoteconfig/password_form.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace pelorin {

rem_Mpasswordset::rem_Mpasswordset(ClientInfo& store, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(IDD));
    auto* grid = new QGridLayout(this);
    m_form = new PasswordForm(store, this, grid);
    // Set goes on row 2 in column 1, under the edits, with rows and columns past the form
    // stretched so the controls stay at the top left.
    grid->addWidget(m_form->setButton(), 2, 1, Qt::AlignLeft);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
    // Enter in the new password sets it, as the button would.
    connect(m_form->newEdit(), &QLineEdit::returnPressed, m_form->setButton(), &QPushButton::click);
    connect(m_form, &PasswordForm::sent, this, [this] {
        m_form->oldEdit()->clear();
        m_form->newEdit()->clear();
    });
}

void rem_Mpasswordset::OnInitDialog() {
    m_form->m_devIndex = m_devIndex;
}

} // namespace pelorin
