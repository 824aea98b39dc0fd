// The folder picker: Qt's directory dialog (its own widgets, so it takes the
// program's look), file-system folders only.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace pelorin {

constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;

class CFolderDialog {
  public:
    CFolderDialog(const char* title, const char* initialFolder, QWidget* parent, unsigned flags);
    // 1: a folder with a file-system path was chosen (GetFolderPath); 2: the
    // choice has no such path; -1: cancelled.
    int DoModal();
    std::string GetFolderPath() const { return m_path; }

  private:
    QString m_title;
    QString m_initialFolder;
    QWidget* m_parent;
    unsigned m_flags;
    std::string m_path;
};

} // namespace pelorin
