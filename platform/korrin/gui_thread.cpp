#include "gui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <mutex>
#include <vector>

namespace korrin {

namespace {

class GuiDispatcher : public QObject {
  public:
    void post(std::function<void()> work) {
        QEvent* wake = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(work));
            if (m_posted) return;
            m_posted = true;
            wake = new QEvent(QEvent::User);
        }
        // Posted after the unlock: the GUI thread, woken by it, does not then wait for this
        // thread to let go of the list.
        QCoreApplication::postEvent(this, wake);
    }

  protected:
    bool event(QEvent* event) override {
        std::vector<std::function<void()>> batch;
        bool ours = false;
        {
            // Locked before the event is even looked at: post() made it under this mutex.
            std::lock_guard lock(m_mutex);
            ours = event->type() == QEvent::User;
            if (ours) {
                batch.swap(m_pending);
                m_posted = false;
            }
        }
        if (!ours) return QObject::event(event);
        for (auto& work : batch)
            work();
        // Hand the list's storage back, so that steady running allocates no new list.
        batch.clear();
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) m_pending.swap(batch);
        return true;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending;
    bool m_posted = false;
};

GuiDispatcher& dispatcher() {
    // Made on whichever thread asks first (the GUI thread, through prepareGuiThread), then handed
    // to the GUI thread; it lives as long as the process, since work may be queued until the very
    // end.
    static GuiDispatcher* instance = [] {
        auto* d = new GuiDispatcher;
        d->moveToThread(qApp->thread());
        return d;
    }();
    return *instance;
}

} // namespace

void prepareGuiThread() {
    if (onGuiThread()) dispatcher();
}

bool onGuiThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

void runOnGui(std::function<void()> work) {
    if (!qApp) return;
    if (onGuiThread())
        work();
    else
        dispatcher().post(std::move(work));
}

} // namespace korrin
