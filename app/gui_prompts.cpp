/*
 * Routes engine prompts to Qt. The constructor registers this object through SetUserPrompts and
 * the destructor removes it. showMessage shows a warning box at once on this object's thread, or
 * queues it there from other threads. The password dialog opens only on that thread, through the
 * opener set earlier.
 */
#include "app/gui_prompts.h"

#include "app/diagnostics.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

namespace pelorin {

GuiPrompts::GuiPrompts(QWidget* owner) : QObject(owner), m_owner(owner) { SetUserPrompts(this); }

GuiPrompts::~GuiPrompts() { SetUserPrompts(nullptr); }

void GuiPrompts::showNow(const QString& text, const QString& caption) {
    // m_owner is a QPointer, so an owner destroyed before a queued box runs leaves the box without
    // a parent.
    QMessageBox::warning(m_owner, caption, text, QMessageBox::Ok);
}

void GuiPrompts::showMessage(const std::string& text, const std::string& caption) {
    const QString qText = QString::fromStdString(text), qCaption = QString::fromStdString(caption);
    if (QThread::currentThread() == thread()) {
        showNow(qText, qCaption);
        return;
    }
    // The texts are copied into the queued call. Qt drops the call if this object is destroyed
    // before it runs.
    QMetaObject::invokeMethod(this, [this, qText, qCaption] { showNow(qText, qCaption); }, Qt::QueuedConnection);
}

void GuiPrompts::openFirstPasswordDialog(int deviceIndex) {
    if (QThread::currentThread() != thread()) {
        Trace("first password dialog asked off the GUI thread, device %d\n", deviceIndex);
        return;
    }
    // Without an opener the call does nothing.
    if (m_passwordDialog) m_passwordDialog(deviceIndex);
}

void GuiPrompts::setPasswordDialogOpener(std::function<void(int)> opener) { m_passwordDialog = std::move(opener); }

} // namespace pelorin
