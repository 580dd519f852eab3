#pragma once

#include <chrono>

namespace tide::text_inject {

// The time the clipboard restore reckons with, so tests can move it on by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

} // namespace tide::text_inject
