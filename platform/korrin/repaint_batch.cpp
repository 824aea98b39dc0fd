#include "repaint_batch.h"

#include "picture_exchange.h"
#include "video_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <mutex>
#include <vector>

namespace korrin {

namespace {

class RepaintBatch : public QObject {
  public:
    void request(std::shared_ptr<PictureExchange> exchange) {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(exchange));
        if (m_scheduled) return;
        m_scheduled = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        const qint64 since = m_lastPass.isValid() ? m_lastPass.elapsed() : kRepaintGapMs;
        if (since < kRepaintGapMs)
            QTimer::singleShot(int(kRepaintGapMs - since), Qt::PreciseTimer, this, [this] { pass(); });
        else
            pass();
        return true;
    }

  private:
    void pass() {
        std::vector<std::shared_ptr<PictureExchange>> batch;
        {
            // Requests made from here on get an event of their own.
            std::lock_guard lock(m_mutex);
            batch.swap(m_pending);
            m_scheduled = false;
        }
        m_lastPass.start();
        for (const auto& exchange : batch) {
            exchange->repaintPosted = false;
            if (exchange->view) exchange->view->update();
        }
        // Hand the list's storage back, so that steady running allocates no new list.
        batch.clear();
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) m_pending.swap(batch);
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<PictureExchange>> m_pending;
    bool m_scheduled = false;
    QElapsedTimer m_lastPass; // GUI thread only
};

RepaintBatch* repaintBatch() {
    // Made on whichever thread asks first, then handed to the GUI thread; it lives as long as the
    // process, since a request may come until the very end.
    static RepaintBatch* instance = [] {
        auto* batch = new RepaintBatch;
        batch->moveToThread(qApp->thread());
        return batch;
    }();
    return instance;
}

} // namespace

void requestRepaint(std::shared_ptr<PictureExchange> exchange) {
    if (!qApp) return;
    repaintBatch()->request(std::move(exchange));
}

} // namespace korrin
