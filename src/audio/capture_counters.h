#pragma once

#include <atomic>
#include <cstdint>

namespace tide::audio {

// The counters behind the level meter and the silence watch. They carry over from one
// capture to the next; only stopping a capture resets them. Relaxed ordering is enough:
// each is read and written on its own, and a stop resets them only after the stream's
// callbacks have ended.
struct CaptureCounters {
    std::atomic<std::uint32_t> callback_count {0};
    std::atomic<std::uint32_t> silence_count {0};
    std::atomic<bool> silence_warned {false};

    void reset()
    {
        callback_count.store(0, std::memory_order_relaxed);
        silence_count.store(0, std::memory_order_relaxed);
        silence_warned.store(false, std::memory_order_relaxed);
    }
};

// The process-wide counters the application's captures share.
CaptureCounters& process_capture_counters();

} // namespace tide::audio
