#include "taskmill.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#define TASKMILL_EXPORT __attribute__((visibility("default")))

namespace {

struct Task {
    TaskmillRoutine routine;
    void* argument;
};

// Threads are started on demand up to the limit and live until process exit.
// The pool object itself is never destroyed: threads of other libraries may
// still call in while static destructors run, and must find a valid (closed)
// pool rather than freed memory.
class Pool {
  public:
    int submit(Task task) {
        std::lock_guard lock(m_mutex);
        if (m_closed) return -1;
        m_queue.push_back(task);
        // A new thread only when the idle ones cannot take all queued work.
        if (m_idle < static_cast<int>(m_queue.size()) &&
            static_cast<int>(m_threads.size()) < kTaskmillMaxThreads) {
            try {
                m_threads.emplace_back([this] { work(); });
                return 0;
            } catch (const std::system_error&) {
                // No new thread: the running ones take the routine later, if there are any.
                if (m_threads.empty()) {
                    m_queue.pop_back();
                    return -1;
                }
            }
        }
        m_wake.notify_one();
        return 0;
    }

    // Refuses new routines, lets the queued ones run, then joins every thread.
    void shutdown() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        for (auto& t : threads) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }

  private:
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty()) return; // closed and drained
            Task task = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            task.routine(task.argument);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_closed = false;
};

Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

// Joins the pool's threads when the library is unloaded or the process exits.
struct ShutdownAtExit {
    ShutdownAtExit() { pool(); }
    ~ShutdownAtExit() { pool().shutdown(); }
} shutdownAtExit;

} // namespace

extern "C" TASKMILL_EXPORT int CallTaskmill(TaskmillRoutine routine, void* argument, int flags) {
    if (routine == nullptr || flags != 0) return -1;
    return pool().submit(Task{routine, argument});
}
