/*
 * In-memory substitutes for what the tray code talks to: the session, text commands, the URL
 * opener, menu rebuilds and the icon host. A test passes them in, drives the code, then reads the
 * public fields to see which calls arrived and what state they left. The optional error strings
 * make the matching call fail for as long as they are set, so a test resets them to let it succeed
 * again. Fakes that point at another object hold a plain reference or pointer, so the object
 * referred to must live longer.
 */
#pragma once

#include "auth/session_command_bodies.h"
#include "support/fake_app.h"
#include "text_inject/text_command_bodies.h"
#include "tray/tray_actions.h"
#include "tray/tray_host.h"
#include "tray/tray_menu_body.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tide::testing {

// A session held in memory that behaves as the store does towards the tray: logged in
// means both tokens, logout empties everything, a failing logout changes nothing.
class FakeSession final : public auth::SessionCommands {
public:
    auth::AuthState state;
    std::optional<std::string> clear_auth_error;
    int clear_auth_calls = 0;

    static auth::Style style(std::string id, std::string name)
    {
        return auth::Style {std::move(id), std::move(name), "prompt", std::nullopt, false, false};
    }
    void log_in(std::optional<std::string> email)
    {
        state.access_token = "access";
        state.refresh_token = "refresh";
        // Without an email the user is left as it was, so on a fresh session this gives the state
        // of being logged in with no user.
        if (email)
            state.user = auth::User {"u1", *email, std::nullopt, std::nullopt};
    }

    hostra::Result<void> clear_auth(hostra::AppHandle&) override
    {
        // Counted before the error check, so failed attempts are included. The early return then
        // keeps the whole state, styles and selection as well as tokens.
        ++clear_auth_calls;
        if (clear_auth_error)
            return hostra::make_error(*clear_auth_error);
        state = {};
        return {};
    }
    hostra::Result<void> save_user(hostra::AppHandle&, const auth::User& user) override
    {
        state.user = user;
        return {};
    }
    hostra::Result<void> save_tokens(hostra::AppHandle&, const std::string& access, const std::string& refresh) override
    {
        state.access_token = access;
        state.refresh_token = refresh;
        return {};
    }
    void set_styles(std::vector<auth::Style> styles) override { state.styles = std::move(styles); }
    std::vector<auth::Style> get_styles() override { return state.styles; }
    // Asks whether both tokens are present, not what they contain: two empty strings still count
    // as logged in, one token alone does not.
    bool is_logged_in() override { return state.access_token && state.refresh_token; }
    auth::AuthState get_auth_state() override { return state; }
    void set_selected_style(std::optional<std::string> style_id) override { state.selected_style_id = style_id; }
    std::optional<auth::Style> get_selected_style() override
    {
        // The first match wins when ids repeat. With no selection, or with an id that no style
        // has, the loop falls through to nullopt.
        for (const auto& style : state.styles)
            if (state.selected_style_id && style.id == *state.selected_style_id)
                return style;
        return std::nullopt;
    }
    bool stored_login_unreadable() override { return false; }
};

class FakeTextCommands final : public text_inject::TextCommands {
public:
    int save_focused_window_calls = 0;
    bool dictating = false;

    void inject_text(const std::string&, const std::string&, bool, InsertionDone done) override
    {
        // The callback runs before inject_text returns, so tests need no waiting or event loop.
        done(text_inject::InsertionOutcome::Pasted);
    }
    void hand_over_clipboard() override { }
    void save_focused_window() override { ++save_focused_window_calls; }
    bool dictation_in_progress() override { return dictating; }
    hostra::Json get_cursor_position() override { return nullptr; }
    void start_mouse_hook(hostra::AppHandle&) override { }
    void stop_mouse_hook() override { }
};

// Records the URLs it was asked to open and answers with the configured outcome.
class RecordingUrlOpener {
public:
    std::vector<std::string> opened;
    std::optional<std::string> error;

    tray::UrlOpener opener()
    {
        // The callable keeps a pointer to this recorder, so the recorder must stay in place and
        // outlive every copy of it.
        return [this](const std::string& url) -> hostra::Result<void> {
            // Recorded ahead of the error check, so an attempt that fails still shows up in the
            // list.
            opened.push_back(url);
            if (error)
                return hostra::make_error(*error);
            return {};
        };
    }
};

// Records each rebuild the actions ask for: the session it would show and how many
// events had been emitted by then. Every rebuild fails, which the actions ignore.
class RecordingTrayMenu final : public tray::TrayMenu {
public:
    explicit RecordingTrayMenu(auth::SessionCommands& session) : m_session(session) { }
    struct Rebuild {
        auth::AuthState state;
        std::size_t events_before;
    };
    std::vector<Rebuild> rebuilds;

    hostra::Result<void> update_tray_menu(hostra::AppHandle& app) override
    {
        // The state is a copy taken at this moment, so later session changes do not alter the
        // record. The event count shows ordering: 0 means the rebuild came before any event, 1
        // that one was already out. The cast throws std::bad_cast if the app is not a FakeApp.
        rebuilds.push_back({m_session.get_auth_state(), dynamic_cast<FakeApp&>(app).emitter.events().size()});
        return hostra::make_error("rebuild failed");
    }

private:
    auth::SessionCommands& m_session;
};

// Tray icons kept in memory, with their current menus.
class FakeTrayHost final : public tray::TrayHost {
public:
    // The transparent comparator std::less<> lets find take a string_view without building a
    // string first.
    std::map<std::string, tray::TrayIconOptions, std::less<>> icons;
    std::optional<std::string> create_error;
    std::optional<std::string> set_menu_error;
    int set_menu_calls = 0;

    hostra::Result<void> create_icon(tray::TrayIconOptions options) override
    {
        if (create_error)
            return hostra::make_error(*create_error);
        // The id is copied out first because options is moved from on the next line, while the
        // error message still needs the id.
        std::string id = options.id;
        // emplace refuses a key that is already there, so a second icon with the same id fails and
        // the first keeps its options.
        if (!icons.emplace(id, std::move(options)).second)
            return hostra::make_error("icon " + id + " exists");
        return {};
    }
    bool has_icon(std::string_view id) const override { return icons.find(id) != icons.end(); }
    hostra::Result<void> set_menu(std::string_view id, const tray::Menu& menu) override
    {
        ++set_menu_calls;
        if (set_menu_error)
            return hostra::make_error(*set_menu_error);
        // The id must name an icon that exists, which has_icon can tell beforehand. Only the menu
        // is replaced, so the icon's handlers and references to it stay valid.
        icons.find(id)->second.menu = menu;
        return {};
    }
    void remove_icon(std::string_view id) override
    {
        if (auto it = icons.find(id); it != icons.end())
            icons.erase(it);
    }
};

} // namespace tide::testing
