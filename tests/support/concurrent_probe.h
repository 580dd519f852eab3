#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tide::testing {

// Tells whether something finishes promptly on a thread of its own while the caller is
// in the middle of an operation: a probe that needs a lock the caller holds cannot.
// Probes still blocked are waited for when the object goes, by which time the caller
// has let go of whatever it held.
class ConcurrentProbe {
public:
    bool finishes_promptly(std::function<void()> probe,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(2000))
    {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back([probe = std::move(probe), done] {
                probe();
                done->set_value();
            });
        }
        return finished.wait_for(limit) == std::future_status::ready;
    }

    ~ConcurrentProbe()
    {
        std::lock_guard lock(m_mutex);
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

} // namespace tide::testing
