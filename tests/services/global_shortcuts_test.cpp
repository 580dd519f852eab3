/*
 * Registers global shortcuts with a real X server and checks what is reported when keys are
 * pressed. xdotool presses the keys from a helper thread while the test thread turns the GLib main
 * loop, through which the events reach the handlers. Handlers append to `reports`, which the tests
 * then compare with the expected presses and releases. The keyboard and its lock state belong to
 * the server, so a test that changes them has to put them back.
 */
#include "hostra/services/accelerator.h"
#include "hostra/services/x11/x11_global_shortcuts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <glib.h>
// After GoogleTest: Xlib's None and Bool macros clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace hostra {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Thread and time are kept beside the event so that tests can check where a report arrived and how
// long the key was held.
struct Report {
    ShortcutEvent event;
    std::thread::id thread;
    std::chrono::steady_clock::time_point time;
};

// Real key presses under Xvfb, made with XTest by xdotool, while the test thread runs
// the main loop that the service reads its X connection from.
class X11GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run inside scripts/with-test-session.sh)";
        auto created = create_x11_global_shortcuts();
        ASSERT_TRUE(created.ok()) << created.error();
        shortcuts = std::move(created).value();
    }

    // The handler writes to `reports` without a lock, which works because reports arrive on the
    // thread that runs the main loop, the test's own.
    OnShortcutEvent recorder()
    {
        return [this](const ShortcutEvent& event) {
            reports.push_back({event, std::this_thread::get_id(), std::chrono::steady_clock::now()});
        };
    }

    // Runs the shell command on a thread while the main loop goes on, then lets the last
    // events arrive.
    void run_keys(const std::string& command)
    {
        // Atomic because the key thread sets it while the test thread polls it. `status` needs no
        // such care, since it is read only after the join.
        std::atomic<bool> done = false;
        int status = 0;
        std::thread keys([&] {
            status = std::system(command.c_str());
            done = true;
        });
        // Turning the loop in slices of 10 ms lets events be handled while the keys are still
        // down, so the recorded times mean something.
        while (!done)
            iterate_for(10ms);
        keys.join();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(status, 0) << command;
        iterate_for(300ms);
    }

    // The key is held for a tenth of a second, so press and release are two separate events.
    void press(const std::string& keys) { run_keys("xdotool keydown " + keys + " && sleep 0.1 && xdotool keyup " + keys); }

    static void iterate_for(std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            // Does not block when nothing is pending, so the end time is checked regularly; the
            // short sleep keeps the wait from using a whole processor.
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(2ms);
        }
    }

    std::vector<ShortcutState> states() const
    {
        std::vector<ShortcutState> result;
        for (const auto& report : reports)
            result.push_back(report.event.state);
        return result;
    }

    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::vector<Report> reports;
};

TEST_F(X11GlobalShortcutsTest, HeldKeysReportOnePressAndOneRelease)
{
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+V", recorder()).ok());
    EXPECT_EQ(shortcuts->is_registered("ctrl+alt+v").value(), true) << "any spelling of the combination";

    // Held for a second, well past the server's auto-repeat delay.
    run_keys("xdotool keydown ctrl+alt+v; sleep 1; xdotool keyup ctrl+alt+v");

    // Auto-repeat makes the server send further key events while the key is down; the service must
    // fold them into one press and one release.
    ASSERT_EQ(reports.size(), 2u);
    const auto id = parse_accelerator("Ctrl+Alt+V").value().id();
    EXPECT_EQ(reports[0].event, (ShortcutEvent {"Ctrl+Alt+V", id, ShortcutState::Pressed}));
    EXPECT_EQ(reports[1].event, (ShortcutEvent {"Ctrl+Alt+V", id, ShortcutState::Released}));
    // The key is down for about 1000 ms; asking for 700 leaves room for delays while still ruling
    // out a release reported right after the press.
    EXPECT_GE(reports[1].time - reports[0].time, 700ms) << "the release comes when the key is let go";
    for (const auto& report : reports)
        EXPECT_EQ(report.thread, std::this_thread::get_id()) << "reports arrive on the main loop's thread";
}

TEST_F(X11GlobalShortcutsTest, EveryHotkeyOfThePageWorks)
{
    // Each shortcut stands beside the name xdotool has for the same keys: the backtick is "grave"
    // there.
    const std::pair<const char*, const char*> hotkeys[] = {
        {"Super+Alt+V", "super+alt+v"},
        {"Ctrl+Shift+V", "ctrl+shift+v"},
        {"Ctrl+Alt+V", "ctrl+alt+v"},
        {"Ctrl+`", "ctrl+grave"},
    };
    for (const auto& [accelerator, keys] : hotkeys) {
        SCOPED_TRACE(accelerator);
        reports.clear();
        ASSERT_TRUE(shortcuts->register_shortcut(accelerator, recorder()).ok());
        press(keys);
        EXPECT_THAT(states(), ElementsAre(ShortcutState::Pressed, ShortcutState::Released));
        // Released again so that the next round meets only its own shortcut.
        ASSERT_TRUE(shortcuts->unregister_shortcut(accelerator).ok());
    }
}

TEST_F(X11GlobalShortcutsTest, OtherModifiersDoNotTrigger)
{
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+V", recorder()).ok());
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Shift+V", recorder()).ok());
    // Contains the modifiers of both registered shortcuts plus one more, so it matches neither:
    // the set must be equal, not merely included.
    press("ctrl+alt+shift+v");
    press("ctrl+v");
    EXPECT_THAT(reports, IsEmpty());
}

// X counts the locks as modifiers and matches a grab against the exact state, so a grab for
// Ctrl+Alt alone would miss the key while a lock is on.
TEST_F(X11GlobalShortcutsTest, WorksWhileNumLockAndCapsLockAreOn)
{
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+V", recorder()).ok());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // Reads the keyboard's indicator lights as a bit mask; the two lowest bits are the ones
    // tested.
    auto locked = [&] {
        unsigned state = 0;
        XkbGetIndicatorState(display, XkbUseCoreKbd, &state);
        return state;
    };
    run_keys("xdotool key Num_Lock key Caps_Lock");
    EXPECT_EQ(locked() & 3u, 3u) << "Caps Lock and Num Lock indicators should be lit";

    press("ctrl+alt+v");

    // Pressing the lock keys again turns them off. The locks would otherwise stay on in the server
    // for the tests that follow.
    run_keys("xdotool key Num_Lock key Caps_Lock");
    EXPECT_EQ(locked() & 3u, 0u);
    XCloseDisplay(display);
    EXPECT_THAT(states(), ElementsAre(ShortcutState::Pressed, ShortcutState::Released));
}

TEST_F(X11GlobalShortcutsTest, CombinationHeldByAnotherClientIsRefused)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const KeyCode v = XKeysymToKeycode(other, XStringToKeysym("v"));
    // Takes Ctrl+Alt+V without any lock modifier. A conflict on that one variant must be enough to
    // refuse the whole registration.
    XGrabKey(other, v, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Makes sure the server has handled this grab before the service tries its own on another
    // connection; otherwise the request could still be waiting in the buffer.
    XSync(other, False);

    auto refused = shortcuts->register_shortcut("Ctrl+Alt+V", recorder());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The shortcut \"Ctrl+Alt+V\" is already taken by another application");
    EXPECT_EQ(shortcuts->is_registered("Ctrl+Alt+V").value(), false);

    // Closing the connection makes the server drop the grabs it held.
    XCloseDisplay(other);
    // The failed attempt left no half-made grabs behind: once the other client is gone
    // the combination is free for us, with every lock variant.
    auto registered = shortcuts->register_shortcut("Ctrl+Alt+V", recorder());
    ASSERT_TRUE(registered.ok()) << registered.error();
}

TEST_F(X11GlobalShortcutsTest, UnregisterStopsTheReports)
{
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+V", recorder()).ok());
    ASSERT_TRUE(shortcuts->unregister_shortcut("Ctrl+Alt+V").ok());
    EXPECT_EQ(shortcuts->is_registered("Ctrl+Alt+V").value(), false);
    press("ctrl+alt+v");
    EXPECT_THAT(reports, IsEmpty());
    // Releasing a shortcut that is not registered succeeds, so callers need not check first.
    EXPECT_TRUE(shortcuts->unregister_shortcut("Ctrl+Alt+V").ok()) << "nothing left to release";
}

TEST_F(X11GlobalShortcutsTest, RegistrationMistakes)
{
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+V", recorder()).ok());
    // Another spelling of the same combination counts as a repeat, and the message quotes the
    // spelling used in this call.
    auto twice = shortcuts->register_shortcut("control+alt+KeyV", recorder());
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "The shortcut \"control+alt+KeyV\" is already registered");

    auto invalid = shortcuts->register_shortcut("Ctrl+Nope", recorder());
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), "Invalid shortcut \"Ctrl+Nope\": unknown key \"Nope\"");
    // Text that cannot be parsed is an error, not the answer "not registered".
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+").ok());
    EXPECT_FALSE(shortcuts->unregister_shortcut("+").ok());
}

// The service must stand having a shortcut removed while it is still calling that shortcut's
// handler.
TEST_F(X11GlobalShortcutsTest, HandlerMayUnregisterItsOwnShortcut)
{
    ASSERT_TRUE(shortcuts
                    ->register_shortcut("Ctrl+Alt+V",
                                        [this](const ShortcutEvent& event) {
                                            // The time is left at its default, since this test
                                            // looks only at the states.
                                            reports.push_back({event, std::this_thread::get_id(), {}});
                                            ASSERT_TRUE(shortcuts->unregister_shortcut(event.shortcut).ok());
                                        })
                    .ok());
    press("ctrl+alt+v");
    // No release is reported: the shortcut was already gone when the key came up.
    EXPECT_THAT(states(), ElementsAre(ShortcutState::Pressed));
}

} // namespace
} // namespace hostra
