/*
 * Removes DISPLAY from the environment and runs the text commands and the mouse hook, to show that
 * they fail with messages and do not crash. A single test calls the commands in a row and compares
 * the captured log line by line, in order. The log and the fake application are declared outside
 * the block that holds the services, so they are still there when the services shut down.
 */
#include "hostra/log.h"
#include "mouse_hook/x11/x11_mouse_hook.h"
#include "support/fake_app.h"
#include "lib/desktop_text_commands.h"
#include "text_inject/support/inject_now.h"
#include "text_inject/support/eventually.h"
#include "text_inject/x11/x11_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tide::text_inject {
namespace {

using ::testing::ElementsAre;

// Without an X display every desktop call fails the way the system calls it stands for
// fail, and the commands report it as they would.
class X11NoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // getenv answers null for an unset variable, which must not be assigned to a string. The
        // text is copied because unsetenv may invalidate the pointer.
        if (const char* display = std::getenv("DISPLAY"))
            m_previous_display = display;
        unsetenv("DISPLAY");
    }
    void TearDown() override
    {
        // Empty means there was nothing to put back, so a DISPLAY that was unset or empty stays
        // unset.
        if (!m_previous_display.empty())
            setenv("DISPLAY", m_previous_display.c_str(), 1);
    }

    std::string m_previous_display;
};

TEST_F(X11NoDisplayTest, EveryOperationFailsAsTheSystemCallWouldAndSaysSo)
{
    testing::CapturedLog log;
    testing::FakeApp app;
    {
        TextServices services(x11::make_x11_desktop(), std::make_shared<mouse_hook::x11::X11MouseHookBackend>());
        DesktopTextCommands commands(services);

        // Without a display no window gets saved, and this call logs nothing; its effect is the
        // later warning that no previous window was saved.
        commands.save_focused_window();
        // A missing position is reported as JSON null, so it cannot be mistaken for the corner 0,
        // 0.
        EXPECT_EQ(commands.get_cursor_position(), hostra::Json(nullptr));
        // No window can have the focus, and the clipboard cannot keep the text either.
        auto typed = testing::inject_now(commands, "ab", "typing", true);
        ASSERT_FALSE(typed.ok());
        EXPECT_EQ(typed.error(), "Failed to open clipboard");
        auto pasted = testing::inject_now(commands, "ab", "clipboard", true);
        ASSERT_FALSE(pasted.ok());
        EXPECT_EQ(pasted.error(), "Failed to open clipboard");

        commands.start_mouse_hook(app);
        // One line for the cursor, five for each of the two injections and two for the hook make
        // 13. The wait allows for a hook that reports its failure after the start call has
        // returned.
        ASSERT_TRUE(testing::eventually([&] { return log.lines().size() == 13; }));
        // Stopping a hook that was never installed must do no harm and add no line to the list
        // below.
        commands.stop_mouse_hook();
    }

    EXPECT_THAT(log.lines(),
                ElementsAre("out: [TextInject] Failed to get cursor position",
                            "out: [TextInject] inject_text called with 2 chars, method: typing",
                            "out: [TextInject] Using typing method",
                            "out: [TextInject] inject_text_by_typing called with 2 chars",
                            "out: [TextInject] Warning: No previous window saved",
                            "out: [TextInject] Warning: No window has the focus",
                            "out: [TextInject] inject_text called with 2 chars, method: clipboard",
                            "out: [TextInject] Using clipboard method",
                            "out: [TextInject] Injecting text: 2 chars",
                            "out: [TextInject] Warning: No previous window saved",
                            "out: [TextInject] Warning: No window has the focus",
                            "out: [MouseHook] Installing mouse hook...",
                            "err: [MouseHook] Failed to install hook: No X display (DISPLAY is not set)"));
    // The failed hook shows up in the log alone; the application receives no event.
    EXPECT_TRUE(app.emitter.events().empty());
}

} // namespace
} // namespace tide::text_inject
