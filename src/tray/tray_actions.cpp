#include "tray/tray_actions.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::tray {

namespace {

constexpr std::string_view style_item_prefix = "style_";
// Reserved for the style submenu's separator and never a style: an event that carries
// it selects nothing.
constexpr std::string_view style_separator_id = "style_sep";

// Each step runs even when the one before it failed: a window that would not resize
// is still worth showing.
void present_main_window(hostra::Window& window, hostra::LogicalSize size)
{
    (void)window.set_size(size);
    (void)window.center();
    (void)window.show();
    (void)window.set_focus();
}

} // namespace

std::string login_page_address() { return std::string(TIDE_BACKEND_URL) + "/auth/google?state=desktop"; }

TrayActions::TrayActions(auth::SessionCommands& session, text_inject::TextCommands& text, TrayMenu& menu,
                         UrlOpener open_url)
    : m_session(session)
    , m_text(text)
    , m_menu(menu)
    , m_open_url(std::move(open_url))
{
}

void TrayActions::on_tray_icon_event(const TrayIconEvent& event)
{
    // Opening the menu is the tray's own business; a released left click is only noted.
    if (event.kind == TrayIconEventKind::Click && event.button == MouseButton::Left
        && event.button_state == MouseButtonState::Up)
        hostra::log_out("[Tray] Left click on tray icon");
}

void TrayActions::on_tray_menu_event(hostra::AppHandle& app, std::string_view item_id)
{
    hostra::log_out(fmt::format("[Tray] Menu event: {}", item_id));

    if (item_id == "quit")
        app.exit(0);
    else if (item_id == "login")
        open_login_page();
    else if (item_id == "about")
        show_about(app);
    else if (item_id == "settings")
        show_settings(app);
    else if (item_id == "logout")
        log_out(app);
    else if (item_id == "toggle_dictation")
        toggle_dictation(app);
    else if (item_id == "style_none")
        select_style(app, std::nullopt);
    else if (item_id.starts_with(style_item_prefix) && item_id != style_separator_id)
        select_style(app, std::string(item_id.substr(style_item_prefix.size())));
}

void TrayActions::open_login_page()
{
    hostra::log_out("[Tray] Opening desktop Google login...");
    std::string address = login_page_address();
    if (auto opened = m_open_url(address); opened.ok())
        hostra::log_out(fmt::format("[Tray] Opened browser to {}", address));
    else
        hostra::log_err(fmt::format("[Tray] Failed to open browser: {}", opened.error()));
}

void TrayActions::show_about(hostra::AppHandle& app)
{
    hostra::log_out("[Tray] About clicked - showing about dialog");
    if (hostra::Window* window = app.get_window("main"))
        present_main_window(*window, {400, 350});
    // The emitter delivers asynchronously and reports no failure, so there is no
    // "failed to emit" case to log here.
    app.events().emit("about:open-requested", nullptr);
}

void TrayActions::show_settings(hostra::AppHandle& app)
{
    hostra::log_out("[Tray] Settings menu clicked - showing settings dialog");
    if (hostra::Window* window = app.get_window("main")) {
        present_main_window(*window, {500, 600});
        hostra::log_out("[Tray] Window resized and shown for settings");
    }
    app.events().emit("settings:open-requested", nullptr);
}

void TrayActions::log_out(hostra::AppHandle& app)
{
    // The page is told the session ended even when the file could not be emptied: the
    // user asked to log out, and the page acts on that.
    if (auto cleared = m_session.clear_auth(app); !cleared.ok())
        hostra::log_err(fmt::format("[Tray] Failed to clear auth: {}", cleared.error()));
    (void)m_menu.update_tray_menu(app);
    app.events().emit("auth:logged-out", nullptr);
}

void TrayActions::toggle_dictation(hostra::AppHandle& app)
{
    hostra::log_out("[Tray] Toggle dictation clicked");
    // Only a start takes the target: at a stop the focus may be on our overlay or
    // wherever the user looked meanwhile, and the text belongs where the dictation began.
    if (!m_text.dictation_in_progress())
        m_text.save_focused_window();
    app.events().emit("toggle-dictation", nullptr);
}

void TrayActions::select_style(hostra::AppHandle& app, std::optional<std::string> style_id)
{
    // The menu is rebuilt before the page hears of the change, so a page that reads
    // the state on "style:changed" sees the new selection.
    m_session.set_selected_style(style_id);
    (void)m_menu.update_tray_menu(app);
    hostra::Json payload = style_id ? hostra::Json {{"styleId", *style_id}} : hostra::Json(nullptr);
    app.events().emit("style:changed", std::move(payload));
}

} // namespace tide::tray
