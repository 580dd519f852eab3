#pragma once

#include "auth/session_command_bodies.h"
#include "hostra/app_handle.h"
#include "hostra/result.h"
#include "text_inject/text_command_bodies.h"
#include "tray/tray_host.h"
#include "tray/tray_menu_body.h"

#include <functional>
#include <string>
#include <string_view>

namespace tide::tray {

// Opens a URL with the desktop's default handler (the shell opener); the error is the
// opener's display text.
using UrlOpener = std::function<hostra::Result<void>(const std::string& url)>;

// The backend's login page for the desktop program, opened in the default browser.
std::string login_page_address();

// What the tray's menu items and icon clicks do. Runs on the main thread; keeps no
// state of its own. Failures are logged or ignored, never returned: nobody waits on a
// menu click.
class TrayActions {
public:
    TrayActions(auth::SessionCommands& session, text_inject::TextCommands& text, TrayMenu& menu,
                UrlOpener open_url);

    void on_tray_menu_event(hostra::AppHandle& app, std::string_view item_id);
    static void on_tray_icon_event(const TrayIconEvent& event);

private:
    void open_login_page();
    void show_about(hostra::AppHandle& app);
    void show_settings(hostra::AppHandle& app);
    void log_out(hostra::AppHandle& app);
    void toggle_dictation(hostra::AppHandle& app);
    void select_style(hostra::AppHandle& app, std::optional<std::string> style_id);

    auth::SessionCommands& m_session;
    text_inject::TextCommands& m_text;
    TrayMenu& m_menu;
    UrlOpener m_open_url;
};

} // namespace tide::tray
