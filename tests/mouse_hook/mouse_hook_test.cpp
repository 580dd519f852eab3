/*
 * Drives the mouse hook through a fake backend, so the test decides when presses arrive and when
 * an install finishes or fails. A press pushed into the fake is taken by the hook's own thread
 * and, if it counts, becomes an event recorded by the fake app. Because that thread runs alongside
 * the test, progress is polled through log lines, queue length and hook counts before results are
 * checked. Starting and stopping are called from the test thread and must return while the hook
 * thread may still be busy.
 */
#include "mouse_hook/fake_mouse_hook_backend.h"
#include "mouse_hook/mouse_hook.h"
#include "hostra/log.h"
#include "mouse_hook/emitted_event_printer.h"
#include "support/concurrent_probe.h"
#include "support/fake_app.h"
#include "support/journal.h"
#include "text_inject/support/eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tide::mouse_hook {
namespace {

using testing::CapturedLog;
using testing::EmittedEvent;
using testing::eventually;
using testing::FakeApp;
using testing::FakeMouseHookBackend;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compares whole lines; a longer line that merely includes the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Members are destroyed in reverse order, so the hook, declared last, goes while the app, backend
// and log it uses still exist. The backend is shared with the hook, which lets the test push
// presses into the very object the hook reads.
class MouseHookTest : public ::testing::Test {
protected:
    // Looks for the line anywhere in the log, so it only proves a first successful install. After
    // a restart it is true at once from the earlier line, and a test must look at the backend's
    // counts instead.
    bool hook_up() { return eventually([&] { return contains(log.lines(), "out: [MouseHook] Hook installed successfully"); }); }
    // An empty queue means the hook thread has taken the last press, not that it has finished
    // handling it. Tests that need the event wait for that separately.
    bool presses_consumed() { return eventually([&] { return backend->unread_presses() == 0; }); }

    CapturedLog log;
    std::shared_ptr<FakeMouseHookBackend> backend = std::make_shared<FakeMouseHookBackend>();
    std::shared_ptr<testing::Journal> journal = std::make_shared<testing::Journal>();
    FakeApp app;
    MouseHook hook {backend, std::make_shared<testing::RecordingSleeper>(journal)};
};

TEST_F(MouseHookTest, LeftAndRightPressesAreReportedOnceEachOtherButtonsNever)
{
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());

    backend->press(MouseButton::Left, {10, 20});
    backend->press(MouseButton::Middle, {11, 21});
    backend->press(MouseButton::Right, {-1200, 340});
    backend->press(MouseButton::Other, {12, 22});
    // Both waits come before the stop, because a press still unread when the stop is asked for
    // would be dropped. The middle and other buttons must leave neither an event nor a log line,
    // and the negative x must come through with its sign.
    ASSERT_TRUE(presses_consumed());
    ASSERT_TRUE(eventually([&] { return app.emitter.events().size() == 2; }));
    hook.stop_mouse_hook();
    ASSERT_TRUE(eventually([&] { return backend->live_hooks() == 0; }));

    EXPECT_THAT(app.emitter.events(),
                ElementsAre(EmittedEvent {"global-mouse-click", hostra::Json::parse("[10, 20]")},
                            EmittedEvent {"global-mouse-click", hostra::Json::parse("[-1200, 340]")}));
    // One start asks for a single pause of 50; the stop asks for none.
    EXPECT_THAT(journal->entries(), ElementsAre("sleep 50"));
    EXPECT_THAT(log.lines(), ElementsAre("out: [MouseHook] Installing mouse hook...",
                                         "out: [MouseHook] Hook installed successfully",
                                         "out: [MouseHook] Mouse click detected at (10, 20)",
                                         "out: [MouseHook] Mouse click detected at (-1200, 340)",
                                         "out: [MouseHook] Stopping mouse hook...",
                                         "out: [MouseHook] Hook uninstalled"));
}

TEST_F(MouseHookTest, ASecondStartWhileActiveInstallsNothing)
{
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());
    // The checks below do not poll, so this call must have refused and logged before it returns.
    hook.start_mouse_hook(app);

    EXPECT_EQ(backend->installs(), 1);
    EXPECT_EQ(log.lines().back(), "out: [MouseHook] Hook already active");
}

TEST_F(MouseHookTest, StartStopStartThenOnePressGivesExactlyOneEvent)
{
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());
    hook.stop_mouse_hook();
    hook.start_mouse_hook(app);
    // Counts are polled here because the log already holds the first start's success line.
    ASSERT_TRUE(eventually([&] { return backend->installs() == 2 && backend->live_hooks() == 1; }));

    backend->press(MouseButton::Left, {5, 6});
    ASSERT_TRUE(eventually([&] { return !app.emitter.events().empty(); }));
    ASSERT_TRUE(presses_consumed());

    EXPECT_EQ(app.emitter.events().size(), 1u);
    // In the fake a queued press goes to one hook only, so the event count alone would not reveal
    // two hooks. The highest number ever live shows that the old hook was gone before the new one
    // went in.
    EXPECT_EQ(backend->most_live_hooks(), 1);
}

// The fake's wait blocks until a press or a wake-up, and no press is made here. The live count can
// reach 0 only if the stop wakes the thread.
TEST_F(MouseHookTest, StopWakesTheHookThreadWithoutWaitingForAPress)
{
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());

    hook.stop_mouse_hook();

    EXPECT_TRUE(eventually([&] { return backend->live_hooks() == 0; }));
    EXPECT_EQ(log.lines().back(), "out: [MouseHook] Hook uninstalled");
}

TEST_F(MouseHookTest, NoPressIsReportedAfterStop)
{
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());
    // A press the hook thread reads only once the stop was asked for.
    backend->hold_presses();
    backend->press(MouseButton::Left, {1, 1});
    hook.stop_mouse_hook();
    // Once released, the fake hands out queued presses before it reports a wake-up. The hook
    // thread therefore receives this press after the stop and must drop it itself.
    backend->release_presses();

    ASSERT_TRUE(presses_consumed());
    // Waiting for the hook's removal ensures the thread is past the press, so that an empty event
    // list means something.
    ASSERT_TRUE(eventually([&] { return backend->live_hooks() == 0; }));
    EXPECT_THAT(app.emitter.events(), IsEmpty());
}

TEST_F(MouseHookTest, APressIsEmittedWithNoLockOfTheHookHeld)
{
    // Stopping takes every lock the hook has; it gets through while an event is being
    // emitted only if the hook thread holds none of them then.
    testing::ConcurrentProbe probe;
    // Set on the hook thread and read by the test thread. It is written after stop_got_through, so
    // once it reads true the plain bool can be read without a race.
    std::atomic<bool> emitted {false};
    bool stop_got_through = false;
    app.emitter.on_emit = [&](const std::string&) {
        // Calls the stop while the emit is still under way. If the emitting thread held one of the
        // hook's locks, the stop would wait for it and the probe would report false.
        stop_got_through = probe.finishes_promptly([&] { hook.stop_mouse_hook(); });
        emitted = true;
    };
    hook.start_mouse_hook(app);
    ASSERT_TRUE(hook_up());

    backend->press(MouseButton::Left, {3, 4});

    ASSERT_TRUE(eventually([&] { return emitted.load(); }));
    EXPECT_TRUE(stop_got_through);
    EXPECT_TRUE(eventually([&] { return backend->live_hooks() == 0; }));
}

// Not even the "Stopping" line may appear when there is nothing to stop.
TEST_F(MouseHookTest, StopWithoutStartDoesNothing)
{
    hook.stop_mouse_hook();
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(MouseHookTest, AFailedInstallIsReportedOnStandardErrorAndTheNextStartTriesAgain)
{
    backend->fail_installs_with("No X display (DISPLAY is not set)");
    hook.start_mouse_hook(app);
    ASSERT_TRUE(eventually([&] { return log.lines().size() == 2; }));
    EXPECT_THAT(log.lines(), ElementsAre("out: [MouseHook] Installing mouse hook...",
                                         "err: [MouseHook] Failed to install hook: No X display (DISPLAY is not set)"));

    // The failed install left nothing active, so this stop must stay silent, and the start further
    // down must try again instead of answering that a hook is already active.
    hook.stop_mouse_hook();
    EXPECT_EQ(log.lines().size(), 2u);

    backend->fail_installs_with(std::nullopt);
    hook.start_mouse_hook(app);
    EXPECT_TRUE(hook_up());
    EXPECT_EQ(backend->live_hooks(), 1);
}

TEST_F(MouseHookTest, AnInstallSlowerThanTheStartsPauseStillGivesOnlyOneHook)
{
    // With installs held, a start that waited for its install would hang this test, since the
    // release comes only after both starts. The second start must count the pending install as
    // active.
    backend->hold_installs();
    hook.start_mouse_hook(app);
    hook.start_mouse_hook(app);
    backend->release_installs();
    ASSERT_TRUE(hook_up());

    EXPECT_EQ(backend->installs(), 1);
    EXPECT_TRUE(contains(log.lines(), "out: [MouseHook] Hook already active"));
}

TEST_F(MouseHookTest, AStopDuringASlowInstallCallsTheHookOff)
{
    backend->hold_installs();
    hook.start_mouse_hook(app);
    // The stop arrives while the install is blocked, so it must return and leave word for the hook
    // thread. The fake's install still succeeds after the release, and the thread then has to
    // remove that hook itself.
    hook.stop_mouse_hook();
    backend->release_installs();

    ASSERT_TRUE(eventually([&] { return contains(log.lines(), "out: [MouseHook] Hook uninstalled"); }));
    EXPECT_EQ(backend->live_hooks(), 0);
    backend->press(MouseButton::Left, {1, 1});
    EXPECT_THAT(app.emitter.events(), IsEmpty());

    // The page asked for no hook, so a new start is a fresh one.
    hook.start_mouse_hook(app);
    // The press made above is still queued, as no live hook was there to read it. The new hook may
    // report it, so only the hook count is checked here.
    EXPECT_TRUE(eventually([&] { return backend->live_hooks() == 1; }));
}

} // namespace
} // namespace tide::mouse_hook
