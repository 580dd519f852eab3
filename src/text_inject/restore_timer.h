#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tide::text_inject {

// Runs one task after a delay. Scheduling again while a task waits replaces that task
// and starts the delay afresh, so a burst of pastes ends in one clipboard restore.
class RestoreTimer {
public:
    virtual ~RestoreTimer() = default;
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// One thread, started on first use, however many pastes come: it sleeps until the
// waiting task is due or replaced. Destroying the timer drops a task still waiting and
// ends the thread.
class TimerThread final : public RestoreTimer {
public:
    TimerThread() = default;
    ~TimerThread() override;
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    std::function<void()> m_task;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tide::text_inject
