/*
 * Wraps Qt's directory dialog behind a constructor that stores the title, start folder, parent and
 * flags, and a DoModal that runs it and keeps the chosen local path for GetFolderPath.
 */
#include "settings/folderdlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QUrl>

namespace pelorin {

CFolderDialog::CFolderDialog(const char* title, const char* initialFolder, QWidget* parent, unsigned flags)
    : m_title(title ? QString::fromUtf8(title) : QString()),
      m_initialFolder(initialFolder ? QString::fromUtf8(initialFolder) : QString()), m_parent(parent),
      m_flags(flags) {}

int CFolderDialog::DoModal() {
    // With no parent given, the dialog is owned by the active modal widget, if any, so it stays
    // above it.
    QWidget* owner = m_parent ? m_parent : QApplication::activeModalWidget();
    QFileDialog dialog(owner, m_title, m_initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, (m_flags & BIF_RETURNONLYFSDIRS) != 0);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted) return -1;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty() || !chosen.first().isLocalFile()) return 2;
    m_path = chosen.first().toLocalFile().toStdString();
    return m_path.empty() ? 2 : 1;
}

} // namespace pelorin
