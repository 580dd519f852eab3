/*
 * Sends menu item ids and icon events straight to TrayActions and checks what it does to its
 * surroundings, with no desktop needed. TrayScene wires the actions to fakes that record window
 * operations, events, browser calls, menu rebuilds and log lines. A table covers what the ids do
 * on a working scene, and the tests after it change one condition at a time, such as a missing
 * window or a failing save. Expected log lines start with "out: " or "err: " for the stream they
 * were written to.
 */
#include "tray/tray_actions.h"

#include "support/fake_app.h"
#include "tray_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace tide::testing;
using hostra::Json;
using tide::tray::TrayActions;

const std::string login_url = std::string(TIDE_BACKEND_URL) + "/auth/google?state=desktop";
// The steps, in order, by which both about and settings bring up the main window.
const std::vector<std::string> presented = {"set_size", "center", "show", "set_focus"};

// A logged-in session with two styles, "formal" selected, and everything the actions
// reach recorded.
struct TrayScene {
    // Runs after the members are built, so the actions already exist when the session is filled
    // in; they have to read its state when an event comes.
    TrayScene()
    {
        session.log_in("me@example.org");
        session.state.styles = {FakeSession::style("formal", "Formal"), FakeSession::style("casual", "Casual")};
        session.state.selected_style_id = "formal";
    }

    FakeApp app;
    FakeSession session;
    FakeTextCommands text;
    RecordingTrayMenu menu {session};
    RecordingUrlOpener browser;
    // Declared after the session, text commands, menu and browser because members are built in
    // declaration order and this one is handed all four.
    TrayActions actions {session, text, menu, browser.opener()};
    CapturedLog log;
};

// Inheriting the scene lets the tests use its members by their bare names, with a new scene for
// each test.
class TrayActionsTest : public ::testing::Test, protected TrayScene { };

TEST(TrayActionsTable, EachMenuItemDoesItsPart)
{
    // The defaults describe an item that changes nothing, so a row names just the effects its id
    // has. A row with an id alone, such as "user_info", therefore states that the click is logged
    // and otherwise ignored.
    struct Case {
        std::string id;
        std::vector<std::string> log_after_event_line = {};
        std::vector<EmittedEvent> events = {};
        std::vector<int> exit_codes = {};
        std::vector<std::string> window_operations = {};
        std::vector<std::string> opened = {};
        int focused_window_saves = 0;
        // Tells no style from an empty style id: "style_none" leaves nullopt, whereas "style_"
        // leaves an empty string.
        std::optional<std::string> selection_after = "formal";
        std::size_t rebuilds = 0;
        bool logged_in_after = true;
    };
    // Style ids are taken from the text after "style_" without looking them up in the session's
    // list, so "style_not-offered" selects "not-offered". "style_none" and "style_sep" are
    // exceptions, matched as whole ids: "style_sepia" still selects "sepia". Ids are
    // case-sensitive, so "Quit" does not exit.
    const Case cases[] = {
        {.id = "quit", .exit_codes = {0}},
        {.id = "login",
         .log_after_event_line = {"out: [Tray] Opening desktop Google login...",
                                  "out: [Tray] Opened browser to " + login_url},
         .opened = {login_url}},
        {.id = "about",
         .log_after_event_line = {"out: [Tray] About clicked - showing about dialog"},
         .events = {{"about:open-requested", nullptr}},
         .window_operations = presented},
        {.id = "settings",
         .log_after_event_line = {"out: [Tray] Settings menu clicked - showing settings dialog",
                                  "out: [Tray] Window resized and shown for settings"},
         .events = {{"settings:open-requested", nullptr}},
         .window_operations = presented},
        {.id = "logout",
         .events = {{"auth:logged-out", nullptr}},
         .selection_after = std::nullopt,
         .rebuilds = 1,
         .logged_in_after = false},
        {.id = "toggle_dictation",
         .log_after_event_line = {"out: [Tray] Toggle dictation clicked"},
         .events = {{"toggle-dictation", nullptr}},
         .focused_window_saves = 1},
        {.id = "style_none", .events = {{"style:changed", nullptr}}, .selection_after = std::nullopt, .rebuilds = 1},
        {.id = "style_casual",
         .events = {{"style:changed", Json {{"styleId", "casual"}}}},
         .selection_after = "casual",
         .rebuilds = 1},
        {.id = "style_not-offered",
         .events = {{"style:changed", Json {{"styleId", "not-offered"}}}},
         .selection_after = "not-offered",
         .rebuilds = 1},
        {.id = "style_", .events = {{"style:changed", Json {{"styleId", ""}}}}, .selection_after = "", .rebuilds = 1},
        {.id = "style_sepia",
         .events = {{"style:changed", Json {{"styleId", "sepia"}}}},
         .selection_after = "sepia",
         .rebuilds = 1},
        {.id = "style_sep"},
        {.id = "Quit"},
        {.id = "user_info"},
        {.id = "styles_menu"},
        {.id = "style"},
        {.id = ""},
    };
    for (const auto& c : cases) {
        // A scene per row, so the selection, login state or records left by one id cannot affect
        // the next.
        TrayScene fresh;
        fresh.actions.on_tray_menu_event(fresh.app, c.id);

        // The event line is expected first for every id, including unknown and empty ones.
        std::vector<std::string> expected_log = {"out: [Tray] Menu event: " + c.id};
        expected_log.insert(expected_log.end(), c.log_after_event_line.begin(), c.log_after_event_line.end());
        EXPECT_EQ(fresh.log.lines(), expected_log) << c.id;
        EXPECT_EQ(fresh.app.emitter.events(), c.events) << c.id;
        EXPECT_EQ(fresh.app.exit_codes, c.exit_codes) << c.id;
        EXPECT_EQ(fresh.app.main_window->operations, c.window_operations) << c.id;
        EXPECT_EQ(fresh.browser.opened, c.opened) << c.id;
        EXPECT_EQ(fresh.text.save_focused_window_calls, c.focused_window_saves) << c.id;
        EXPECT_EQ(fresh.session.state.selected_style_id, c.selection_after) << c.id;
        EXPECT_EQ(fresh.session.is_logged_in(), c.logged_in_after) << c.id;
        // An ASSERT, so a wrong count ends the whole table, rows still to come included. With the
        // count right, the loop below has exactly as many rebuilds to check as the row expects.
        ASSERT_EQ(fresh.menu.rebuilds.size(), c.rebuilds) << c.id;
        // A rebuild shows the change, and happens before the page hears of it.
        for (const auto& rebuild : fresh.menu.rebuilds) {
            EXPECT_EQ(rebuild.state.selected_style_id, c.selection_after) << c.id;
            // Zero events at the time of the rebuild means the menu was renewed before
            // style:changed or auth:logged-out went out.
            EXPECT_EQ(rebuild.events_before, 0u) << c.id;
        }
    }
}

// The stop's toggle must not replace the target: the focus may be on our overlay by
// then, or wherever the user looked meanwhile.
TEST_F(TrayActionsTest, OnlyTheToggleThatStartsADictationSavesTheTarget)
{
    // Dictation is already running, so this toggle is the one that stops it. The event is still
    // sent, but no window is saved.
    text.dictating = true;
    actions.on_tray_menu_event(app, "toggle_dictation");
    EXPECT_EQ(text.save_focused_window_calls, 0);
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"toggle-dictation", nullptr}}));

    text.dictating = false;
    actions.on_tray_menu_event(app, "toggle_dictation");
    // The count covers both clicks, so the single save belongs to the second, made while no
    // dictation was running.
    EXPECT_EQ(text.save_focused_window_calls, 1);
}

TEST_F(TrayActionsTest, AboutAndSettingsSizeCentreShowAndFocusTheWindow)
{
    actions.on_tray_menu_event(app, "about");
    EXPECT_EQ(app.main_window->size.width, 400);
    EXPECT_EQ(app.main_window->size.height, 350);
    EXPECT_TRUE(app.main_window->visible);
    EXPECT_TRUE(app.main_window->focused);

    // Reset so that settings has to show and focus the window itself; otherwise the values left by
    // about would satisfy the checks.
    app.main_window->visible = app.main_window->focused = false;
    actions.on_tray_menu_event(app, "settings");
    EXPECT_EQ(app.main_window->size.width, 500);
    EXPECT_EQ(app.main_window->size.height, 600);
    EXPECT_TRUE(app.main_window->visible);
    EXPECT_TRUE(app.main_window->focused);
}

TEST_F(TrayActionsTest, AFailingWindowStepDoesNotStopTheOthers)
{
    app.main_window->failing_operation = "set_size";
    actions.on_tray_menu_event(app, "settings");
    // The list still begins with "set_size", so the fake records a step even when it fails, and
    // the three after it follow in the usual order.
    EXPECT_EQ(app.main_window->operations, presented);
    EXPECT_TRUE(app.main_window->visible);
    EXPECT_TRUE(app.main_window->focused);
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"settings:open-requested", nullptr}}));
}

TEST_F(TrayActionsTest, WithoutTheWindowOnlyTheEventIsSent)
{
    // Leaves the app without a main window, as when it has been closed or not yet created.
    app.main_window.reset();
    actions.on_tray_menu_event(app, "settings");
    actions.on_tray_menu_event(app, "about");
    // Compared with the table, the line "Window resized and shown for settings" is absent, because
    // there was no window to show.
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "out: [Tray] Menu event: settings",
                               "out: [Tray] Settings menu clicked - showing settings dialog",
                               "out: [Tray] Menu event: about",
                               "out: [Tray] About clicked - showing about dialog",
                           }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"settings:open-requested", nullptr},
                                                                {"about:open-requested", nullptr}}));
}

TEST_F(TrayActionsTest, BrowserThatWillNotOpenIsReportedOnStandardError)
{
    // Makes the opener report this failure. The address is recorded all the same, which shows that
    // the attempt was made.
    browser.error = "no handler for https";
    actions.on_tray_menu_event(app, "login");
    EXPECT_EQ(browser.opened, std::vector<std::string> {login_url});
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "out: [Tray] Menu event: login",
                               "out: [Tray] Opening desktop Google login...",
                               "err: [Tray] Failed to open browser: no handler for https",
                           }));
    EXPECT_TRUE(app.emitter.events().empty());
}

TEST_F(TrayActionsTest, LogoutWhoseSaveFailsStillEndsTheSessionForThePage)
{
    // Makes the session's clearing fail, so the access token stays in place.
    session.clear_auth_error = "disk full";
    actions.on_tray_menu_event(app, "logout");
    EXPECT_EQ(session.clear_auth_calls, 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "out: [Tray] Menu event: logout",
                               "err: [Tray] Failed to clear auth: disk full",
                           }));
    ASSERT_EQ(menu.rebuilds.size(), 1u);
    // The rebuild happens in spite of the failure, and the menu is built from a session that still
    // counts as logged in, although the page is told it has ended.
    EXPECT_TRUE(menu.rebuilds[0].state.access_token.has_value()) << "the rebuild sees the session still there";
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"auth:logged-out", nullptr}}));
}

TEST_F(TrayActionsTest, LoginPageIsTheConfiguredBackend)
{
    EXPECT_EQ(tide::tray::login_page_address(), login_url);
    // The equality above would hold even with an empty backend setting, as both sides would then
    // be just the path. Requiring "http" at the start catches that.
    EXPECT_TRUE(login_url.starts_with("http")) << login_url;
}

TEST(TrayIconActions, OnlyAReleasedLeftClickIsNoted)
{
    using namespace tide::tray;
    // Each row departs from the accepted event in one respect: the button is still down, it is
    // another button, or the event is not a single click.
    const TrayIconEvent ignored[] = {
        {TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down},
        {TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up},
        {TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up},
        {TrayIconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up},
        {TrayIconEventKind::Enter, MouseButton::Left, MouseButtonState::Up},
        {TrayIconEventKind::Move, MouseButton::Left, MouseButtonState::Up},
        {TrayIconEventKind::Leave, MouseButton::Left, MouseButtonState::Up},
    };
    CapturedLog log;
    for (const auto& event : ignored)
        TrayActions::on_tray_icon_event(event);
    // Checked once after the whole loop, so a failure shows the stray lines but not which event
    // wrote them.
    EXPECT_TRUE(log.lines().empty());
    TrayActions::on_tray_icon_event({TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up});
    EXPECT_EQ(log.lines(), std::vector<std::string> {"out: [Tray] Left click on tray icon"});
}

} // namespace
