/*
 * Builds the add-device dialog and checks and stores its input. exec copies the preset QString
 * members into the edits before the modal loop. OnConfirm reads the edits back and refuses an
 * empty name, an empty password or one that is too long. Only then does it copy each value into a
 * DeviceIdentity and hand it to the store's addDev.
 */
#include "devices/adddev.h"

#include "device/client_info.h"
#include "devices/dialog_boxes.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pelorin {
namespace {

constexpr int kStrDeviceInfo = 6088;
constexpr int kStrDeviceName = 6065;
constexpr int kStrDeviceId = 6066;
constexpr int kStrDevicePassword = 6067;
constexpr int kStrConfirm = 6079;
constexpr int kStrCancel = 6080;
constexpr int kStrPasswordEmpty = 6052;
constexpr int kStrNameEmpty = 6053;

// The text's UTF-8 bytes, cut at a character boundary to fit a field with its
// terminator (a name in Chinese takes three bytes a character).
template <std::size_t N> void copyText(char (&field)[N], const QString& value) {
    QString cut = value;
    // Drops one character at a time until the UTF-8 bytes leave room for the terminator. For N of
    // 4, three Chinese characters (9 bytes) become two (6 bytes), then one (3 bytes), which fits.
    while (cut.toUtf8().size() >= static_cast<qsizetype>(N))
        cut.chop(1);
    CopyField(field, cut.toUtf8().constData());
}

QLabel* label(QWidget* parent, int id, int stringId) {
    auto* l = new QLabel(DialogText(stringId), parent);
    l->setObjectName(QString::number(id));
    return l;
}

// The name and ID edits take no more than their fields hold with the
// terminator, so what the user sees is what the store keeps; the password
// edit takes one character more, so a longer password is refused, not cut.
QLineEdit* edit(QWidget* parent, int id, std::size_t fieldSize) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    // setMaxLength counts characters, not UTF-8 bytes, so copyText still has to cut a multi-byte
    // name to fit its field.
    e->setMaxLength(static_cast<int>(fieldSize - 1));
    e->setMinimumWidth(220);
    return e;
}

} // namespace

AddDev::AddDev(ClientInfo& store, QWidget* parent) : QDialog(parent), m_store(store) {
    setObjectName(QString::number(IDD));
    auto* grid = new QGridLayout(this);
    m_nameEdit = edit(this, IDC_NAME, kNameSize);
    m_uidEdit = edit(this, IDC_UID, kUidSize);
    // One more than the field lets a password that is one character too long reach OnConfirm's
    // byte check, instead of the edit cutting it silently.
    m_passwordEdit = edit(this, IDC_PASSWORD, kPasswordSize + 1);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(label(this, IDC_NAME_LABEL, kStrDeviceName), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(label(this, IDC_UID_LABEL, kStrDeviceId), 1, 0);
    grid->addWidget(m_uidEdit, 1, 1);
    grid->addWidget(label(this, IDC_PASSWORD_LABEL, kStrDevicePassword), 2, 0);
    grid->addWidget(m_passwordEdit, 2, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* confirm = buttons->addButton(DialogText(kStrConfirm), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(DialogText(kStrCancel), QDialogButtonBox::RejectRole);
    confirm->setObjectName(QString::number(IDOK_CONFIRM));
    cancel->setObjectName(QString::number(IDCANCEL_CANCEL));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &AddDev::OnConfirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 2);
    setTabOrder(m_nameEdit, m_uidEdit);
    setTabOrder(m_uidEdit, m_passwordEdit);
    setTabOrder(m_passwordEdit, confirm);
    setTabOrder(confirm, cancel);
}

int AddDev::exec() {
    // Presets assigned after construction reach the edits here, just before the modal loop starts.
    OnInitDialog();
    return QDialog::exec();
}

void AddDev::OnInitDialog() {
    setWindowTitle(DialogText(kStrDeviceInfo));
    m_nameEdit->setText(m_name);
    m_uidEdit->setText(m_uid);
    m_passwordEdit->setText(m_password);
    m_nameEdit->setFocus();
}

void AddDev::OnConfirm() {
    m_name = m_nameEdit->text();
    m_uid = m_uidEdit->text();
    m_password = m_passwordEdit->text();
    // Each refusal keeps the dialog open and puts focus on the edit at fault. The checks run as
    // name, then password, then password length.
    if (m_name.isEmpty()) {
        ShowDialogMessage(this, kStrNameEmpty);
        m_nameEdit->setFocus();
        return;
    }
    if (m_password.isEmpty()) {
        ShowDialogMessage(this, kStrPasswordEmpty);
        m_passwordEdit->setFocus();
        return;
    }
    // The limit leaves room for the terminator. If kPasswordSize is 16, 15 bytes pass and 16 are
    // refused with a message.
    if (m_password.toUtf8().size() > static_cast<qsizetype>(kPasswordSize - 1)) {
        ShowDialogMessage(this, PasswordTooLongText());
        m_passwordEdit->setFocus();
        return;
    }
    DeviceIdentity identity;
    copyText(identity.uid, m_uid);
    copyText(identity.name, m_name);
    copyText(identity.password, m_password);
    // The store changes only after every check passes; accept then closes the dialog as Accepted.
    m_store.addDev(identity);
    accept();
}

} // namespace pelorin
