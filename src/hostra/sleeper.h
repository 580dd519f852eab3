#pragma once

#include <chrono>
#include <thread>

namespace hostra {

// The pauses of text insertion and the mouse hook go through this, so tests can record
// them instead of waiting.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace hostra
