/*
 * Builds the system configuration dialog from the store's record folder and segment length, and
 * lets the user pick a folder through a replaceable picker. Controls carry their numeric ids as
 * object names. Browse only changes the edit box; the store is written and saved only when Confirm
 * passes every check.
 */
#include "settings/systmset.h"

#include "app/strings.h"
#include "device/user_prompts.h"
#include "settings/folderdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

namespace pelorin {
namespace {

enum SettingsString {
    kStrTitle = 6003,
    kStrPath = 6076,
    kStrTime = 6077,
    kStrMin = 6078,
    kStrConfirm = 6079,
    kStrCancel = 6080,
};

const char* const kAppCaption = "pelorin";
const char* const kPathTooLong = "录像路径太长，请选择短路径";

QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

// Sets the object name to the id's decimal text, e.g. IDC_PATH becomes "1039", which is how
// findChild locates a control.
template <typename W> W* named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace

SystmSet::SystmSet(ClientInfo& store, QWidget* parent) : QDialog(parent), m_store(store) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(text(kStrTitle));
    m_path = named(new QLineEdit(QString::fromStdString(store.recPath()), this), IDC_PATH);
    // The store keeps seconds, so 1800 is shown as 30 minutes.
    m_minutes = named(new QLineEdit(QString::number(store.recDuration() / 60), this), IDC_MINUTES);
    auto* browse = named(new QPushButton("...", this), IDC_BROWSE);
    auto* confirm = named(new QPushButton(text(kStrConfirm), this), IDOK_CONFIRM);
    auto* cancel = named(new QPushButton(text(kStrCancel), this), IDCANCEL_CLOSE);
    confirm->setDefault(true);
    m_path->setMinimumWidth(320);
    browse->setFixedWidth(32);
    m_minutes->setMaximumWidth(80);

    auto* grid = new QGridLayout(this);
    grid->addWidget(named(new QLabel(text(kStrPath), this), IDC_PATH_LABEL), 0, 0);
    grid->addWidget(m_path, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(named(new QLabel(text(kStrTime), this), IDC_TIME_LABEL), 1, 0);
    grid->addWidget(m_minutes, 1, 1);
    grid->addWidget(named(new QLabel(text(kStrMin), this), IDC_MIN_LABEL), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    // This is the default picker, replaced in tests through SetFolderPicker; it hands back the
    // dialog's result and path unchanged.
    m_picker = [this](std::string& path) {
        CFolderDialog picker(nullptr, nullptr, this, BIF_RETURNONLYFSDIRS);
        const int result = picker.DoModal();
        path = picker.GetFolderPath();
        return result;
    };
    connect(browse, &QPushButton::clicked, this, &SystmSet::OnBrowse);
    connect(confirm, &QPushButton::clicked, this, &SystmSet::OnConfirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SystmSet::OnBrowse() {
    std::string path;
    if (m_picker(path) != 1) return;
    // Only a path of three bytes or fewer is extended: "/" becomes "/PelRec" and "ab" becomes
    // "ab/PelRec", and that folder is created before it is shown.
    if (path.size() <= 3) {
        // A root such as "/" gets a folder of its own.
        path += (path.empty() || path.back() != '/' ? "/" : "") + std::string("PelRec");
        ::mkdir(path.c_str(), 0755);
    }
    m_path->setText(QString::fromStdString(path));
}

void SystmSet::OnConfirm() {
    bool isNumber = false;
    // Surrounding spaces are ignored, so " 5 " counts as 5; text such as "ten" leaves isNumber
    // false.
    const int minutes = m_minutes->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        ShowMessageBox("Please enter an integer.", kAppCaption);
        m_minutes->setFocus();
        return;
    }
    if (minutes < kMinMinutes || minutes > kMaxMinutes) {
        ShowMessageBox("Please enter an integer between 1 and 60.", kAppCaption);
        m_minutes->setFocus();
        return;
    }
    // The folder is kept in 128 bytes with its terminator.
    const QByteArray folder = m_path->text().toUtf8();
    // The limit counts UTF-8 bytes, not characters: a slash plus 126 letters passes, while a slash
    // plus 127 is refused.
    if (folder.size() > kMaxRecPathBytes) {
        ShowMessageBox(kPathTooLong, kAppCaption);
        return;
    }
    // Minutes are stored as seconds, so 60 becomes 3600; the file is saved before accept, so it
    // holds the new values once the dialog closes.
    m_store.setRecordSettings(folder.constData(), minutes * 60);
    m_store.saveConfig();
    accept();
}

} // namespace pelorin
