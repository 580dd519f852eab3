/*
 * Runs a real TimerThread with short delays to show which scheduled tasks run: a replaced one, one
 * after another, and one whose timer is destroyed first. Tasks run on the timer's thread, so the
 * results are atomics.
 */
#include "text_inject/restore_timer.h"
#include "text_inject/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tide::text_inject {
namespace {

using namespace std::chrono_literals;

TEST(TimerThreadTest, ALaterScheduleReplacesTheWaitingTaskAndOnlyItRuns)
{
    // Declared before the timer, so they outlive its thread.
    std::atomic<int> first {0};
    std::atomic<int> second {0};
    TimerThread timer;

    timer.schedule(30ms, [&] { ++first; });
    timer.schedule(60ms, [&] { ++second; });

    // The first task was due earlier, so once the second has run, a zero count shows it was
    // replaced.
    ASSERT_TRUE(testing::eventually([&] { return second.load() == 1; }));
    EXPECT_EQ(first.load(), 0);
}

TEST(TimerThreadTest, ATaskScheduledAfterAnotherRanRunsToo)
{
    std::atomic<int> runs {0};
    TimerThread timer;

    timer.schedule(1ms, [&] { ++runs; });
    // Without this wait the second schedule could replace the first task, and the count would stop
    // at 1.
    ASSERT_TRUE(testing::eventually([&] { return runs.load() == 1; }));
    timer.schedule(1ms, [&] { ++runs; });
    EXPECT_TRUE(testing::eventually([&] { return runs.load() == 2; }));
}

TEST(TimerThreadTest, ATaskStillWaitingWhenTheTimerGoesNeverRuns)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::optional<TimerThread> timer(std::in_place);
    timer->schedule(50ms, [ran] { ran->store(true); });

    timer.reset();

    // Well past the task's time: the destructor ended the thread without it.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(ran->load());
}

} // namespace
} // namespace tide::text_inject
