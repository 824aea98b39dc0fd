// Drives modal dialogs and message boxes in widget tests: each step waits
// for a modal window of its kind to come up and then acts on it, the way a
// user would. Message box texts are kept for the test to check.
#pragma once

#include "tests/support/gui_wait.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace pelorin::test {

class ModalDriver {
  public:
    using Action = std::function<void(QWidget*)>;

    ModalDriver() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    // The next modal window whose object name is `objectName` (a dialog id,
    // or "box" for any message box).
    ModalDriver& on(const QString& objectName, Action action) {
        m_steps.push_back({objectName, std::move(action)});
        return *this;
    }
    // A message box: keep its text and press OK or Cancel.
    ModalDriver& box(QMessageBox::StandardButton press = QMessageBox::Ok) {
        return on("box", [press](QWidget* w) { static_cast<QMessageBox*>(w)->button(press)->click(); });
    }

    bool done() const { return m_steps.empty(); }
    const QStringList& boxTexts() const { return m_boxTexts; }
    const QStringList& boxCaptions() const { return m_boxCaptions; }

    static void type(QWidget* dialog, int editId, const QString& text) {
        dialog->findChild<QLineEdit*>(QString::number(editId))->setText(text);
    }
    static void press(QWidget* dialog, int buttonId) {
        dialog->findChild<QPushButton*>(QString::number(buttonId))->click();
    }

  private:
    struct Step {
        QString name;
        Action action;
    };

    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || m_steps.empty() || modal == m_last) return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        const QString name = box ? QStringLiteral("box") : modal->objectName();
        if (name != m_steps.front().name) return;
        if (box) {
            m_boxTexts << box->text();
            m_boxCaptions << box->windowTitle();
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_last = modal;
        // Acted on from a fresh event, so a box the action opens is driven
        // by this timer again.
        QTimer::singleShot(0, modal, [modal, action = std::move(step.action)] { action(modal); });
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
    QPointer<QWidget> m_last;
    QStringList m_boxTexts, m_boxCaptions;
};

// Runs the event loop until the condition holds or the limit passes.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return waitFor(condition, limit);
}

} // namespace pelorin::test
