/*
 * Runs the overlay, dialog and autostart commands against an in-memory app and checks the window
 * steps, log lines and events they leave behind. The fixture builds the commands around an
 * autostart helper it keeps a pointer to, so a test can make the helper fail later on. Both dialog
 * commands go through one parameterised suite and differ only in their row of expected values. The
 * last test uses the XDG helper instead and looks for the desktop entry on disk.
 */
#include "lib/window_commands.h"

#include "hostra/log.h" // CapturedLog needs it; fake_app.h does not include it
#include "hostra/services/xdg_autostart.h"
#include "support/fake_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace tide {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CapturedLog;
using testing::EmittedEvent;
using testing::FakeApp;

class FakeAutostart final : public hostra::Autostart {
public:
    bool enabled = false;
    std::string failure; // when set, every operation fails with it

    hostra::Result<void> enable() override { return change(true); }
    hostra::Result<void> disable() override { return change(false); }
    hostra::Result<bool> is_enabled() override
    {
        if (!failure.empty())
            return hostra::make_error(failure);
        return enabled;
    }

private:
    // The failure is checked before the flag is written, so a refused change leaves the earlier
    // state in place.
    hostra::Result<void> change(bool value)
    {
        if (!failure.empty())
            return hostra::make_error(failure);
        enabled = value;
        return {};
    }
};

class WindowCommandsTest : public ::testing::Test {
protected:
    CapturedLog log;
    FakeApp app;
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    // Needs autostart to be declared above it, as members are initialised in that order; sharing
    // the helper lets a test set its failure text after the commands exist.
    std::unique_ptr<WindowCommands> commands = make_window_commands(autostart);
};

// One row per dialog command. The called line is expected even when a window step fails, the shown
// line only after all four steps have succeeded.
struct Dialog {
    const char* name;
    hostra::Result<void> (WindowCommands::*command)(hostra::AppHandle&);
    double width;
    double height;
    const char* called_line;
    const char* shown_line;
    const char* event;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const Dialog& c, std::ostream* os) { *os << c.name; }

const Dialog k_dialogs[] = {
    {"Login", &WindowCommands::show_login_dialog, 420, 650, "out: [Hostra] show_login_dialog command called",
     "out: [Hostra] Login dialog window shown and focused", "auth:show-login-dialog"},
    {"Settings", &WindowCommands::show_settings_dialog, 500, 600, "out: [Hostra] show_settings_dialog command called",
     "out: [Hostra] Settings dialog window shown and focused", "settings:open-requested"},
};

class DialogCommand : public WindowCommandsTest, public ::testing::WithParamInterface<Dialog> {
protected:
    // The dereference is spelled out because unique_ptr has no ->* operator, and the outer
    // parentheses are needed because a call binds tighter than .* does.
    hostra::Result<void> run() { return ((*commands).*GetParam().command)(app); }
};

TEST_P(DialogCommand, SizesCentresShowsFocusesThenTellsThePage)
{
    const auto& dialog = GetParam();
    ASSERT_TRUE(run().ok());
    const auto& window = *app.main_window;
    EXPECT_THAT(window.operations, ElementsAre("set_size", "center", "show", "set_focus"));
    // The fake window starts at 360 by 130, which matches no row, so these pass only if the
    // command's own size arrived.
    EXPECT_EQ(window.size.width, dialog.width);
    EXPECT_EQ(window.size.height, dialog.height);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focused);
    EXPECT_THAT(log.lines(), ElementsAre(dialog.called_line, dialog.shown_line));
    EXPECT_THAT(app.emitter.events(), ElementsAre(EmittedEvent {dialog.event, nullptr}));
}

TEST_P(DialogCommand, FirstFailingWindowStepEndsItWithoutTheEvent)
{
    const auto& dialog = GetParam();
    const std::vector<std::string> steps {"set_size", "center", "show", "set_focus"};
    for (std::size_t failing = 0; failing < steps.size(); ++failing) {
        SCOPED_TRACE(steps[failing]);
        // Each pass gets its own window and log, since operations and lines from an earlier pass
        // would otherwise add up.
        FakeApp fresh_app;
        fresh_app.main_window->failing_operation = steps[failing];
        CapturedLog fresh_log;

        auto result = ((*commands).*dialog.command)(fresh_app);

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), steps[failing] + " failed");
        // The failing step is in the list too, because the fake records a step before failing it:
        // with failing at 2 the list is set_size, center, show.
        EXPECT_EQ(fresh_app.main_window->operations,
                  std::vector<std::string>(steps.begin(), steps.begin() + failing + 1));
        EXPECT_THAT(fresh_log.lines(), ElementsAre(dialog.called_line));
        EXPECT_THAT(fresh_app.emitter.events(), IsEmpty());
    }
}

// Nothing is rolled back: the new size stays although the command reports an error, and the window
// has not been shown.
TEST_P(DialogCommand, CentringFailsAfterTheResize)
{
    app.main_window->failing_operation = "center";
    ASSERT_FALSE(run().ok());
    EXPECT_EQ(app.main_window->size.width, GetParam().width);
    EXPECT_EQ(app.main_window->size.height, GetParam().height);
    EXPECT_FALSE(app.main_window->visible);
}

TEST_P(DialogCommand, WithoutTheWindowOnlyTheEventGoesOut)
{
    // With no window, get_window returns null; the command still succeeds and sends its event, but
    // leaves out the shown line.
    app.main_window.reset();
    ASSERT_TRUE(run().ok());
    EXPECT_THAT(log.lines(), ElementsAre(GetParam().called_line));
    EXPECT_THAT(app.emitter.events(), ElementsAre(EmittedEvent {GetParam().event, nullptr}));
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogCommand, ::testing::ValuesIn(k_dialogs),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowCommandsTest, ShowOverlayShowsAndFocusesEveryTime)
{
    ASSERT_TRUE(commands->show_overlay(app).ok());
    ASSERT_TRUE(commands->show_overlay(app).ok());
    EXPECT_THAT(app.main_window->operations, ElementsAre("show", "set_focus", "show", "set_focus"));
    EXPECT_EQ(app.main_window->size.width, 360) << "the size is left alone";
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_THAT(app.emitter.events(), IsEmpty());
}

TEST_F(WindowCommandsTest, ShowOverlayFailures)
{
    app.main_window->failing_operation = "show";
    auto result = commands->show_overlay(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "show failed");
    EXPECT_THAT(app.main_window->operations, ElementsAre("show")) << "no focus after a failed show";

    // A second app is used because the first still fails on show and would never reach the focus
    // step.
    FakeApp focus_fails;
    focus_fails.main_window->failing_operation = "set_focus";
    result = commands->show_overlay(focus_fails);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "set_focus failed");
    EXPECT_TRUE(focus_fails.main_window->visible) << "the window stays shown";
}

TEST_F(WindowCommandsTest, HideOverlay)
{
    ASSERT_TRUE(commands->hide_overlay(app).ok()) << "hiding a hidden window succeeds";
    EXPECT_THAT(app.main_window->operations, ElementsAre("hide"));

    app.main_window->failing_operation = "hide";
    auto result = commands->hide_overlay(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "hide failed");
}

TEST_F(WindowCommandsTest, OverlayCommandsWithoutTheWindowDoNothing)
{
    app.main_window.reset();
    EXPECT_TRUE(commands->show_overlay(app).ok());
    EXPECT_TRUE(commands->hide_overlay(app).ok());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(WindowCommandsTest, AutostartCommandsFollowTheHelper)
{
    ASSERT_TRUE(commands->enable_autostart(app).ok());
    EXPECT_EQ(commands->is_autostart_enabled(app).value(), true);
    ASSERT_TRUE(commands->disable_autostart(app).ok());
    EXPECT_EQ(commands->is_autostart_enabled(app).value(), false);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(WindowCommandsTest, AutostartFailuresCarryTheHelpersText)
{
    // Works on commands already built because they use the same helper; each command puts its own
    // prefix before this text.
    autostart->failure = "disk full";
    EXPECT_EQ(commands->enable_autostart(app).error(), "Failed to enable autostart: disk full");
    EXPECT_EQ(commands->disable_autostart(app).error(), "Failed to disable autostart: disk full");
    EXPECT_EQ(commands->is_autostart_enabled(app).error(), "Failed to check autostart status: disk full");
}

TEST(WindowCommandsWithXdgAutostart, EntryAppearsAndDisappearsOnDisk)
{
    const auto config_home = std::filesystem::temp_directory_path() / ("tide-autostart-" + std::to_string(getpid()));
    // A run stopped by an ASSERT skips the cleanup at the end, so leftovers under a reused process
    // id go first.
    std::filesystem::remove_all(config_home);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_home.c_str(), 1), 0);
    auto autostart = hostra::XdgAutostart::create({"--minimized"});
    ASSERT_TRUE(autostart.ok()) << autostart.error();
    const auto entry = config_home / "autostart" / "com.quillmarch.tide.desktop";
    // An ASSERT, so that a wrong path ends the test before enabling could write an entry into the
    // user's own configuration.
    ASSERT_EQ(autostart.value()->entry_path(), entry);
    auto commands = make_window_commands(std::move(autostart).value());
    FakeApp app;

    EXPECT_EQ(commands->is_autostart_enabled(app).value(), false);
    ASSERT_TRUE(commands->enable_autostart(app).ok());
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(commands->is_autostart_enabled(app).value(), true);
    ASSERT_TRUE(commands->disable_autostart(app).ok());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(commands->is_autostart_enabled(app).value(), false);
    EXPECT_TRUE(commands->disable_autostart(app).ok()) << "disabling twice is fine";

    std::filesystem::remove_all(config_home);
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tide
