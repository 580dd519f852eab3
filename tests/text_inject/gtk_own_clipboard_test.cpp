#include "hostra/log.h"
#include "support/fake_app.h"
#include "text_inject/gtk/gtk_own_clipboard.h"
#include "text_inject/support/desktop_fixture.h"
#include "text_inject/support/fake_desktop.h"
#include "text_inject/support/inject_now.h"
#include "text_inject/support/selection_requestor.h"
#include "text_inject/text_injector.h"
#include "text_inject/x11/x11_clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tide::text_inject {
namespace {

using testing::run_command;

std::string xclip_text() { return run_command({"xclip", "-o", "-selection", "clipboard"}).output; }

class GtkOwnClipboardTest : public testing::DesktopFixture {
protected:
    GtkOwnClipboardTest() : DesktopFixture(testing::PrivateXServer::WindowManager::Bare) { }

    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // This thread stands for the program's main thread, which runs the page.
        g_main_context_acquire(g_main_context_default());
    }
    void TearDown() override { g_main_context_release(g_main_context_default()); }

    // Text copied inside the program's own window: a GTK clipboard of this process owns
    // the selection, and nothing runs its main loop while a paste is under way.
    void copy_in_own_window(const char* text)
    {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
        gdk_display_sync(gdk_display_get_default());
        ASSERT_NE(gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD), nullptr);
    }
};

// GTK keeps the display it opened first for the whole process, and each test has a
// private X server of its own: one test per process, so both owners are in this one.
TEST_F(GtkOwnClipboardTest, APasteBacksUpAndPutsBackTheUsersTextWhoeverOwnsTheClipboard)
{
    testing::FakeDesktop fake;
    Desktop desktop = fake.desktop();
    desktop.clipboard = std::make_shared<gtk::GtkOwnClipboard>(std::make_shared<x11::X11Clipboard>());
    // The clipboard is put back once the target fetched the paste, by the time the X
    // server's answers are stamped with.
    desktop.clock = std::make_shared<SystemClock>();
    testing::SelectionRequestor target;
    fake.windows->foreground = WindowHandle(target.window());
    FocusTracker focus(fake.windows, fake.sleeper);
    TextInjector injector(desktop, focus);

    for (bool own_window : {false, true}) {
        SCOPED_TRACE(own_window ? "copied in this process's window" : "copied in another program");
        const std::string user_text = own_window ? "copied in the page" : "from another program";
        if (own_window) {
            copy_in_own_window(user_text.c_str());
        } else {
            run_command({"xclip", "-selection", "clipboard"}, user_text, testing::Output::Discard);
            ASSERT_TRUE(testing::eventually([&] { return xclip_text() == user_text; }));
        }
        testing::CapturedLog log;

        ASSERT_TRUE(testing::inject_now(injector, "dictated", "clipboard").ok());
        EXPECT_THAT(log.lines(), ::testing::Contains(fmt::format("out: [TextInject] Backed up clipboard ({} chars)",
                                                                 user_text.size())));
        EXPECT_EQ(xclip_text(), "dictated");
        ASSERT_TRUE(target.fetch());

        EXPECT_TRUE(testing::eventually(
            [&] {
                fake.timer->elapse();
                return xclip_text() == user_text;
            },
            std::chrono::seconds(20)))
            << "the clipboard holds \"" << xclip_text() << "\"";
    }
}

} // namespace
} // namespace tide::text_inject
