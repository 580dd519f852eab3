/*
 * Tests how the tracker remembers the window a text should go to and gives it the focus back, on a
 * fake desktop whose journal lists pauses and activations in order. A typical test sets the
 * foreground window, saves, changes it and saves again, then restores and compares the journal and
 * the log. Further tests cover the text form of a window handle, the cursor command's JSON, and
 * the one saved window shared by command objects built on the same services.
 */
#include "hostra/log.h"
#include "support/concurrent_probe.h"
#include "support/fake_app.h"
#include "lib/desktop_text_commands.h"
#include "text_inject/support/inject_now.h"
#include "text_inject/support/fake_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

using testing::CapturedLog;
using testing::FakeDesktop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FocusTrackerTest : public ::testing::Test {
protected:
    FakeDesktop fake;
    // Takes its windows and sleeper from fake, which therefore has to be declared first.
    FocusTracker focus {fake.windows, fake.sleeper};
    CapturedLog log;
};

TEST_F(FocusTrackerTest, TwoSavesKeepTheSecondWindow)
{
    fake.windows->foreground = 0x10;
    focus.save_focused_window();
    fake.windows->foreground = 0xABC00F;
    focus.save_focused_window();
    // Leaves just what the restore does in the journal, so the whole sequence can be compared.
    fake.journal->clear();

    focus.restore_saved_window();

    EXPECT_THAT(fake.journal->entries(), ElementsAre("sleep 50", "activate 0xabc00f", "sleep 100"));
    EXPECT_THAT(log.lines(), ElementsAre("out: [TextInject] Saved previous window: 0x10",
                                         "out: [TextInject] Saved previous window: 0xabc00f",
                                         "out: [TextInject] Restored focus to window: 0xabc00f"));
}

TEST_F(FocusTrackerTest, ASaveWithNoForegroundWindowKeepsTheEarlierOneSilently)
{
    fake.windows->foreground = 0x42;
    focus.save_focused_window();
    fake.windows->foreground.reset();
    focus.save_focused_window();
    fake.journal->clear();

    focus.restore_saved_window();

    EXPECT_THAT(fake.journal->entries(), ElementsAre("sleep 50", "activate 0x42", "sleep 100"));
    EXPECT_THAT(log.lines(), ElementsAre("out: [TextInject] Saved previous window: 0x42",
                                         "out: [TextInject] Restored focus to window: 0x42"));
}

TEST_F(FocusTrackerTest, ASaveWithNothingEverInTheForegroundStoresNothing)
{
    fake.windows->foreground.reset();
    focus.save_focused_window();
    // With nothing saved, the restore logs a warning and returns before its first pause, hence the
    // empty journal.
    focus.restore_saved_window();

    EXPECT_THAT(fake.journal->entries(), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("out: [TextInject] Warning: No previous window saved"));
}

// Our overlay may hold the focus when a dictation stops from the tray; text put back
// into it would vanish with it.
TEST_F(FocusTrackerTest, OurOwnWindowIsNeverSavedAndTheTargetBeforeItStays)
{
    fake.windows->foreground = 0x42;
    focus.save_focused_window();
    fake.windows->foreground = 0x3e00007;
    fake.windows->own.insert(0x3e00007);
    focus.save_focused_window();

    EXPECT_EQ(focus.saved_window(), 0x42u);
    EXPECT_THAT(log.lines(), ElementsAre("out: [TextInject] Saved previous window: 0x42",
                                         "out: [TextInject] Not saving own window: 0x3e00007"));
}

TEST_F(FocusTrackerTest, TheRestoreHoldsNoLockAcrossItsPausesOrTheActivation)
{
    fake.windows->foreground = 0x42;
    focus.save_focused_window();
    fake.journal->clear();
    // A save needs the saved window's lock; it gets through during each pause and the
    // activation only if the restore holds no lock then.
    testing::ConcurrentProbe probe;
    std::vector<std::string> blocked;
    // Runs on the restoring thread, which waits here at each entry while the probe saves from
    // another thread. If a lock were held, the probe would run into its limit of 2000 ms and the
    // entry would be listed as blocked.
    fake.journal->on_add = [&](const std::string& entry) {
        if (!probe.finishes_promptly([&] { focus.save_focused_window(); }))
            blocked.push_back(entry);
    };

    focus.restore_saved_window();
    // The callback refers to probe and blocked, which are destroyed before fake is.
    fake.journal->on_add = nullptr;

    EXPECT_THAT(blocked, IsEmpty());
    EXPECT_THAT(fake.journal->entries(), ElementsAre("sleep 50", "activate 0x42", "sleep 100"));
}

TEST(WindowHandleFormat, IsLowerCaseHexadecimalWithoutLeadingZeros)
{
    EXPECT_EQ(format_window_handle(0x00AB), "0xab");
    EXPECT_EQ(format_window_handle(0x3E00007), "0x3e00007");
    // Zero still gets one digit rather than a bare prefix.
    EXPECT_EQ(format_window_handle(0), "0x0");
}

TEST_F(FocusTrackerTest, TheCursorCommandAnswersAnArrayOrNull)
{
    TextServices services(fake.desktop(), nullptr);
    DesktopTextCommands commands(services);

    // A negative x is valid, as on a screen left of the primary one; comparing parsed JSON ignores
    // spacing.
    fake.windows->cursor = hostra::ScreenPoint {-1200, 340};
    EXPECT_EQ(commands.get_cursor_position(), hostra::Json::parse("[-1200, 340]"));
    fake.windows->cursor.reset();
    EXPECT_EQ(commands.get_cursor_position(), hostra::Json(nullptr));

    EXPECT_THAT(log.lines(), ElementsAre("out: [TextInject] Cursor position: (-1200, 340)",
                                         "out: [TextInject] Failed to get cursor position"));
}

TEST_F(FocusTrackerTest, TheCommandsShareOneSavedWindow)
{
    TextServices services(fake.desktop(), nullptr);
    DesktopTextCommands saving(services);
    DesktopTextCommands pasting(services);
    fake.windows->foreground = 0x5;

    saving.save_focused_window();
    fake.windows->foreground = 0x6;
    ASSERT_TRUE(testing::inject_now(pasting, "text", "clipboard", true).ok());

    // pasting did not save a window itself, so getting back to 0x5 shows it used the one saved
    // through saving.
    EXPECT_EQ(fake.windows->foreground, 0x5u);
}

} // namespace
} // namespace tide::text_inject
