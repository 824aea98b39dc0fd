// Message boxes for the engine, shown on the GUI thread: a call from the GUI
// thread shows a modal box at once; a call from a worker thread is posted to
// the GUI thread and returns without waiting, so no receive thread ever stops
// for a user.
#pragma once

#include "device/user_prompts.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace pelorin {

class GuiPrompts : public QObject, public UserPrompts {
    Q_OBJECT
public:
    explicit GuiPrompts(QWidget* owner);
    ~GuiPrompts() override;

    void showMessage(const std::string& text, const std::string& caption) override;
    void openFirstPasswordDialog(int deviceIndex) override;

    // Opens the first-time password dialog; set by the remote configuration
    // pages. Without it the user is told to set the password there.
    void setPasswordDialogOpener(std::function<void(int deviceIndex)> opener);

private:
    void showNow(const QString& text, const QString& caption);

    QPointer<QWidget> m_owner;
    std::function<void(int)> m_passwordDialog;
};

} // namespace pelorin
