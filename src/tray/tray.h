#pragma once

#include "auth/session_command_bodies.h"
#include "hostra/app_handle.h"
#include "hostra/result.h"
#include "text_inject/text_command_bodies.h"
#include "tray/tray_actions.h"
#include "tray/tray_host.h"
#include "tray/tray_menu_body.h"

#include <map>
#include <string>

namespace tide::tray {

inline constexpr auto tray_id = "main_tray";
inline constexpr auto tray_tooltip = "Quillmarch Tide - Press your hotkey to dictate";

// What a notice line is about; each kind has at most one line, in this order.
enum class TrayNotice { Session, StoredLogin, Hotkey };

struct TrayCollaborators {
    auth::SessionCommands& session;
    // Remembers the focused window before the tray toggles dictation.
    text_inject::TextCommands& text;
    // The shell opener that opens the login page in the default browser.
    UrlOpener open_url;
};

// The program's own tray icon: its menu follows the session, its items act through
// TrayActions. Lives for the whole run; every call is made on the main thread.
class Tray final : public TrayMenu {
public:
    Tray(TrayHost& host, TrayCollaborators collaborators);
    // The icon's handlers act on this object, so the icon goes with it.
    ~Tray() override;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Creates the icon once, with the menu of the session as it is now.
    hostra::Result<void> create_tray(hostra::AppHandle& app);
    // Replaces the whole menu with one built from the current session. Without an icon
    // (its creation failed) the menu is still built and the call succeeds.
    hostra::Result<void> update_tray_menu(hostra::AppHandle& app) override;

    // Something the user must know that no window says: shown as a line at the top of the
    // menu until it is replaced or withdrawn (an empty text). Rebuilds the menu.
    hostra::Result<void> set_notice(hostra::AppHandle& app, TrayNotice kind, std::string text);

private:
    // The session's menu with the notices above it.
    Menu current_menu();

    TrayHost& m_host;
    auth::SessionCommands& m_session;
    TrayActions m_actions;
    bool m_created = false;
    std::map<TrayNotice, std::string> m_notices;
};

} // namespace tide::tray
