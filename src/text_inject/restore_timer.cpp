/*
 * Runs one pending task at a time on a thread that the first schedule starts and the destructor
 * joins. A new schedule replaces a task still waiting.
 */
#include "text_inject/restore_timer.h"

namespace tide::text_inject {

TimerThread::~TimerThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_due.reset();
        // A task still waiting is dropped unrun; one already running finishes before the join
        // returns.
        m_task = nullptr;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void TimerThread::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_due = std::chrono::steady_clock::now() + delay;
    m_task = std::move(task);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.notify_one();
}

void TimerThread::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_due) {
            m_changed.wait(lock);
            continue;
        }
        // A new schedule moves the time; a wake-up before it only looks again.
        const auto due = *m_due;
        m_changed.wait_until(lock, due);
        if (!m_due || std::chrono::steady_clock::now() < *m_due)
            continue;
        auto task = std::move(m_task);
        // Cleared before the task runs, so a schedule made meanwhile is kept for the next round.
        m_due.reset();
        m_task = nullptr;
        // Unlocked so the task can itself call schedule without deadlocking.
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace tide::text_inject
