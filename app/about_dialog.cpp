/*
 * Builds the About box: a 48 by 48 icon beside two lines of text, above one OK button whose
 * accepted signal closes the dialog through accept().
 */
#include "app/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelorin {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // The object name is the decimal text of kDialogId, here "100".
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QString::fromUtf8("关于 Tessary"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/icon/128.png").scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QString::fromUtf8("Pelorin，版本 1.0"), this));
    text->addWidget(new QLabel(QStringLiteral("Copyright (C) 2026"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

} // namespace pelorin
