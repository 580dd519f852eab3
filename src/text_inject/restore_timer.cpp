#include "text_inject/restore_timer.h"

namespace tide::text_inject {

void TimerThread::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_due = std::chrono::steady_clock::now() + delay;
    m_task = std::move(task);
    if (!m_started) {
        // Never joined: the timer lives as long as the process, and a restore still
        // waiting at exit has nobody left to restore for.
        std::thread([this] { run(); }).detach();
        m_started = true;
    }
    m_changed.notify_one();
}

void TimerThread::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_due.has_value(); });
        if (m_changed.wait_until(lock, *m_due, [this] { return !m_due || std::chrono::steady_clock::now() >= *m_due; })
            && m_due) {
            auto task = std::move(m_task);
            m_due.reset();
            m_task = nullptr;
            lock.unlock();
            task();
            lock.lock();
        }
    }
}

} // namespace tide::text_inject
