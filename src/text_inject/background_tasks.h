#pragma once

#include <functional>
#include <thread>

namespace tide::text_inject {

// Work that outlives the call that starts it (the delayed clipboard restore). Tests run
// the tasks themselves, at the moment they choose.
class BackgroundTasks {
public:
    virtual ~BackgroundTasks() = default;
    virtual void start_detached(std::function<void()> task) = 0;
};

// Each task on a thread of its own that nobody waits for.
class DetachedThreads final : public BackgroundTasks {
public:
    void start_detached(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

} // namespace tide::text_inject
