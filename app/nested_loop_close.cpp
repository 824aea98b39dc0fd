#include "app/nested_loop_close.h"

#include "app/diagnostics.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace pelorin {
namespace {

constexpr int kRetryMs = 10;
// Enough for any stack of menus and boxes; a widget that refuses to close
// is hidden instead, so this never spins.
constexpr int kMaxDismissals = 64;

void dismiss(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
    } else if (!widget->close()) {
        widget->hide();
    }
}

} // namespace

NestedLoopClose::NestedLoopClose(std::function<void()> close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {}

void NestedLoopClose::dismissNestedWidgets() {
    for (int i = 0; i < kMaxDismissals; ++i) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) return;
        Trace("close: ending %s\n", open->metaObject()->className());
        dismiss(open);
        if (open->isVisible()) open->hide();
    }
}

bool NestedLoopClose::insideNestedLoop() {
    return QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
           QThread::currentThread()->loopLevel() > 1;
}

void NestedLoopClose::request() {
    if (m_requested) return;
    m_requested = true;
    attempt();
}

void NestedLoopClose::attempt() {
    if (m_done) return;
    dismissNestedWidgets();
    // Without any event loop running nothing can be nested: close at once.
    if (QThread::currentThread()->loopLevel() > 0 && insideNestedLoop()) {
        QTimer::singleShot(kRetryMs, this, &NestedLoopClose::attempt);
        return;
    }
    m_done = true;
    m_close();
}

} // namespace pelorin
