// The About box of the top band's menu.
#pragma once

#include <QDialog>

namespace pelorin {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 100;
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace pelorin
