/*
 * Tests the tray as a whole against an in-memory icon host. The fixture wires a logged-in session,
 * text commands, a URL recorder and the host into one Tray. A test changes the session or sets an
 * error on a fake, calls the tray or one of the icon's handlers, then reads the menu held by the
 * host and the captured log. The displayed menu is a snapshot: a change made directly to the
 * session shows only after a rebuild.
 */
#include "tray/tray.h"

#include "menu_text.h"
#include "support/fake_app.h"
#include "tray_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace tide::testing;
using tide::tray::Tray;

class TrayTest : public ::testing::Test {
protected:
    TrayTest() { session.log_in("me@example.org"); }

    // Both at and value throw when the icon or its menu is missing, so a test cannot go on with an
    // empty result.
    std::vector<std::string> shown_menu() { return menu_text(host.icons.at("main_tray").menu.value()); }

    FakeApp app;
    FakeSession session;
    FakeTextCommands text;
    RecordingUrlOpener browser;
    FakeTrayHost host;
    // Declared after the fakes it uses, because members are built in order and destroyed in
    // reverse. The tray removes its icon from the host when it goes, so the host must still exist
    // then.
    Tray tray {host, {session, text, browser.opener()}};
    CapturedLog log;
};

TEST_F(TrayTest, CreatesTheIconWithTheLoadedSession)
{
    ASSERT_TRUE(tray.create_tray(app).ok());

    EXPECT_EQ(log.lines(), (std::vector<std::string> {"out: [Tray] Icon created programmatically",
                                                      "out: [Tray] System tray created with icon"}));
    ASSERT_EQ(host.icons.size(), 1u);
    const auto& icon = host.icons.at("main_tray");
    EXPECT_EQ(icon.tooltip, "Quillmarch Tide - Press your hotkey to dictate");
    EXPECT_EQ(icon.icon.pixels, tide::tray::generate_tray_icon().pixels);
    // The icon is created with its menu already in place, so no separate rebuild is needed first.
    EXPECT_EQ(menu_text(icon.menu.value()), menu_text(tide::tray::build_tray_menu(session)));
    EXPECT_EQ(menu_text(icon.menu.value()).at(5), "  style_none|✓ No Style (Raw Text)");
}

TEST_F(TrayTest, IconHandlersReachTheActions)
{
    ASSERT_TRUE(tray.create_tray(app).ok());
    auto& icon = host.icons.at("main_tray");

    // The handlers are called as a host would on a click. The single event expected below also
    // shows that quitting emits none, and only records exit code 0.
    icon.on_menu_event("toggle_dictation");
    icon.on_menu_event("quit");
    EXPECT_EQ(text.save_focused_window_calls, 1);
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"toggle-dictation", nullptr}}));
    EXPECT_EQ(app.exit_codes, std::vector<int> {0});

    icon.on_icon_event({});
    EXPECT_EQ(log.lines().back(), "out: [Tray] Left click on tray icon");
}

TEST_F(TrayTest, CreationFailureIsReportedWithItsCause)
{
    host.create_error = "no notification area";
    auto created = tray.create_tray(app);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "Failed to create tray: no notification area");
    // The first log line comes before the host is asked for an icon, so it stands alone when
    // creation fails.
    EXPECT_EQ(log.lines(), std::vector<std::string> {"out: [Tray] Icon created programmatically"});

    // Without the icon, rebuilds still succeed and touch nothing.
    EXPECT_TRUE(tray.update_tray_menu(app).ok());
    EXPECT_EQ(host.set_menu_calls, 0);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(TrayTest, RebuildShowsTheSessionAsItIsNow)
{
    ASSERT_TRUE(tray.create_tray(app).ok());
    session.state.styles = {FakeSession::style("formal", "Formal")};
    session.state.selected_style_id = "formal";

    ASSERT_TRUE(tray.update_tray_menu(app).ok());
    EXPECT_EQ(log.lines().back(), "out: [Tray] Menu updated");
    EXPECT_EQ(shown_menu().at(5), "  style_none|  No Style (Raw Text)");
    EXPECT_EQ(shown_menu().at(7), "  style_formal|✓ Formal");

    session.state = {};
    ASSERT_TRUE(tray.update_tray_menu(app).ok());
    EXPECT_EQ(shown_menu().front(), "login|Login to Quillmarch");
}

// Notices stand above the session's menu, one line each in a fixed order, greyed out; the
// stored-login one only while nobody is logged in, and an empty text withdraws a notice.
TEST_F(TrayTest, NoticesStandAboveTheMenuUntilWithdrawn)
{
    using tide::tray::TrayNotice;
    ASSERT_TRUE(tray.create_tray(app).ok());
    auto session_menu = shown_menu();

    // Set in a different order from the one shown, to prove that the position does not depend on
    // the order of the calls.
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::Hotkey, "Hotkey taken").ok());
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::Session, "Wayland").ok());
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::StoredLogin, "Login unreadable").ok());
    auto menu = shown_menu();
    // Three more lines, not four: the session notice, the hotkey notice and one separator. The
    // stored-login notice is held back while the session is logged in.
    ASSERT_EQ(menu.size(), session_menu.size() + 3);
    EXPECT_EQ(std::vector<std::string>(menu.begin(), menu.begin() + 3),
              (std::vector<std::string> {"notice-session|Wayland|disabled", "notice-hotkey|Hotkey taken|disabled",
                                         "---"}));
    EXPECT_EQ(std::vector<std::string>(menu.begin() + 3, menu.end()), session_menu);

    session.state = {};
    ASSERT_TRUE(tray.update_tray_menu(app).ok());
    EXPECT_EQ(shown_menu().at(1), "notice-stored-login|Login unreadable|disabled");
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::Hotkey, "").ok());
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::Session, "").ok());
    ASSERT_TRUE(tray.set_notice(app, TrayNotice::StoredLogin, "").ok());
    // Withdrawing the last notice takes the separator with it, leaving exactly the session's own
    // menu.
    EXPECT_EQ(shown_menu(), menu_text(tide::tray::build_tray_menu(session)));
}

TEST_F(TrayTest, FailedRebuildKeepsThePreviousMenu)
{
    ASSERT_TRUE(tray.create_tray(app).ok());
    auto before = shown_menu();
    host.set_menu_error = "menu rejected";
    // Emptying the session makes the new menu differ from the old one; otherwise the comparison
    // below would hold even if the menu had been replaced.
    session.state = {};

    auto rebuilt = tray.update_tray_menu(app);
    ASSERT_FALSE(rebuilt.ok());
    EXPECT_EQ(rebuilt.error(), "menu rejected");
    EXPECT_EQ(shown_menu(), before);
    EXPECT_NE(log.lines().back(), "out: [Tray] Menu updated");
}

TEST_F(TrayTest, MenuActionsRebuildThroughTheTray)
{
    session.state.styles = {FakeSession::style("formal", "Formal"), FakeSession::style("casual", "Casual")};
    ASSERT_TRUE(tray.create_tray(app).ok());
    auto& icon = host.icons.at("main_tray");

    // The action stores the selection and rebuilds by itself; no call to update_tray_menu is
    // needed here.
    icon.on_menu_event("style_casual");
    EXPECT_EQ(shown_menu().at(5), "  style_none|  No Style (Raw Text)");
    EXPECT_EQ(shown_menu().at(8), "  style_casual|✓ Casual");

    // A logout whose save fails leaves the logged-in menu: it shows the unchanged session.
    session.clear_auth_error = "disk full";
    icon.on_menu_event("logout");
    EXPECT_EQ(shown_menu().front(), "toggle_dictation|Start Dictation");

    session.clear_auth_error.reset();
    icon.on_menu_event("logout");
    EXPECT_EQ(shown_menu().front(), "login|Login to Quillmarch");
    EXPECT_EQ(app.emitter.events().back(), (EmittedEvent {"auth:logged-out", nullptr}));
}

TEST_F(TrayTest, TheIconGoesWithItsTrayOnly)
{
    ASSERT_TRUE(tray.create_tray(app).ok());
    {
        // Shares the fixture's host, where the icon id is already taken, so creation fails. The
        // inner block ends this tray's life before the check that the first icon is still there.
        Tray second {host, {session, text, browser.opener()}};
        auto created = second.create_tray(app);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error(), "Failed to create tray: icon main_tray exists");
    }
    EXPECT_TRUE(host.has_icon("main_tray")) << "a tray that made no icon removes none";

    // Declared outside the block so that it outlives the scoped tray, whose destructor removes the
    // icon from it.
    FakeTrayHost own_host;
    {
        Tray scoped {own_host, {session, text, browser.opener()}};
        ASSERT_TRUE(scoped.create_tray(app).ok());
        EXPECT_TRUE(own_host.has_icon("main_tray"));
    }
    EXPECT_FALSE(own_host.has_icon("main_tray"));
}

} // namespace
