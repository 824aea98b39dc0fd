#include "gui_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace korrin {

bool onGuiThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

void runOnGui(std::function<void()> work) {
    if (!qApp) return;
    if (onGuiThread())
        work();
    else
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

} // namespace korrin
