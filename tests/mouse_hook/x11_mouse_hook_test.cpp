/*
 * Runs the mouse hook with its X11 backend against a live X server, using xdotool to move the
 * pointer and click. Events are read from the fake app, and log lines tell when a hook is in place
 * or gone. This covers what a fake can't show: that the window under the pointer still receives
 * its presses. There is no queue to inspect, so a claim that nothing more arrives rests on a 300
 * ms wait before the check.
 */
#include "hostra/log.h"
#include "mouse_hook/mouse_hook.h"
#include "mouse_hook/x11/x11_mouse_hook.h"
#include "mouse_hook/emitted_event_printer.h"
#include "support/fake_app.h"
#include "text_inject/support/desktop_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace tide::mouse_hook {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_command;
using ::testing::ElementsAre;

// Reads the pointer's screen position from xdotool's KEY=value lines: "X=640" gives 640 once the
// first two characters are cut. Searching backwards from position 0 tests only the start of the
// line, so other keys are skipped.
hostra::ScreenPoint pointer_location()
{
    std::istringstream shell(run_command({"xdotool", "getmouselocation", "--shell"}).output);
    hostra::ScreenPoint point;
    for (std::string line; std::getline(shell, line);) {
        if (line.rfind("X=", 0) == 0)
            point.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0)
            point.y = std::stoi(line.substr(2));
    }
    return point;
}

// Presses and releases one button, numbered as X does: 1 left, 2 middle, 3 right.
void click(int button) { run_command({"xdotool", "click", std::to_string(button)}); }

class X11MouseHookTest : public testing::DesktopFixture {
protected:
    // Counts the success lines instead of looking for one, so a restart test can wait for the
    // second install.
    int installs_reported() const
    {
        auto lines = log.lines();
        return int(std::count(lines.begin(), lines.end(), "out: [MouseHook] Hook installed successfully"));
    }

    testing::CapturedLog log;
    testing::FakeApp app;
    // Declared last: the hook goes before the server and the windows.
    std::optional<MouseHook> hook {std::in_place, std::make_shared<x11::X11MouseHookBackend>(),
                                   std::make_shared<hostra::SystemSleeper>()};
};

TEST_F(X11MouseHookTest, LeftAndRightPressesAreReportedOnceMiddleAndReleasesNeverAndTheWindowStillGetsThem)
{
    auto& entry = open_window("entry");
    // The offset 60, 40 is relative to the window, while events carry screen coordinates. The
    // position is therefore read back after the move.
    run_command({"xdotool", "mousemove", "--window", std::to_string(entry.id()), "60", "40"});
    auto where = pointer_location();
    hook->start_mouse_hook(app);
    ASSERT_TRUE(eventually([&] { return installs_reported() == 1; }));

    // The right button last: it opens the text view's menu, which takes the pointer.
    click(1);
    click(2);
    click(3);
    // Accepts more than two events, so that a surplus one shows up in the exact comparison below
    // and not as a timeout here.
    ASSERT_TRUE(eventually([&] { return app.emitter.events().size() >= 2; }));
    std::this_thread::sleep_for(300ms);

    auto payload = hostra::screen_point_to_json(where);
    EXPECT_THAT(app.emitter.events(), ElementsAre(testing::EmittedEvent {"global-mouse-click", payload},
                                                  testing::EmittedEvent {"global-mouse-click", payload}));
    // One press each for left, middle and right: the hook watches presses without taking them from
    // the window.
    EXPECT_TRUE(eventually([&] { return entry.clicks() == std::array {1, 1, 1}; })) << "the window lost a press";
}

TEST_F(X11MouseHookTest, StartStopStartThenOneClickGivesExactlyOneEvent)
{
    open_window("entry");
    hook->start_mouse_hook(app);
    // Follows the start at once, with no wait for the install. Both installs must still be
    // reported for the count to reach 2.
    hook->stop_mouse_hook();
    hook->start_mouse_hook(app);
    ASSERT_TRUE(eventually([&] { return installs_reported() == 2; }));

    click(1);
    ASSERT_TRUE(eventually([&] { return !app.emitter.events().empty(); }));
    std::this_thread::sleep_for(300ms);

    // Every hook on a real server would see the same click, so one left over from the first start
    // would show as a second event.
    EXPECT_EQ(app.emitter.events().size(), 1u);
}

TEST_F(X11MouseHookTest, AfterStopNoClickIsReported)
{
    open_window("entry");
    hook->start_mouse_hook(app);
    ASSERT_TRUE(eventually([&] { return installs_reported() == 1; }));
    hook->stop_mouse_hook();
    // No click has been made yet, so only the stop itself can end the thread's wait within this
    // second.
    ASSERT_TRUE(eventually([&] { return log.lines().back() == "out: [MouseHook] Hook uninstalled"; }, 1s))
        << "the hook thread did not wake at once";

    click(1);
    std::this_thread::sleep_for(300ms);

    EXPECT_TRUE(app.emitter.events().empty());
}

} // namespace
} // namespace tide::mouse_hook
