#include "repaint_batch.h"

#include "gui_thread.h"
#include "picture_exchange.h"
#include "video_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <mutex>
#include <vector>

namespace korrin {

namespace {

class RepaintBatch {
  public:
    void request(std::shared_ptr<PictureExchange> exchange) {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(exchange));
            if (m_scheduled) return;
            m_scheduled = true;
        }
        runOnGui([this] { serve(); });
    }

  private:
    // GUI thread: a pass now, or once the gap since the last one is over.
    void serve() {
        const qint64 since = m_lastPass.isValid() ? m_lastPass.elapsed() : kRepaintGapMs;
        if (since < kRepaintGapMs)
            QTimer::singleShot(int(kRepaintGapMs - since), Qt::PreciseTimer, qApp, [this] { pass(); });
        else
            pass();
    }

    void pass() {
        std::vector<std::shared_ptr<PictureExchange>> batch;
        {
            // Requests made from here on are served by a pass of their own.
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

} // namespace

void requestRepaint(std::shared_ptr<PictureExchange> exchange) {
    if (!qApp) return;
    // Lives as long as the process, since a request may come until the very end.
    static RepaintBatch* batch = new RepaintBatch;
    batch->request(std::move(exchange));
}

} // namespace korrin
