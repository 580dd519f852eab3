#pragma once

#include "auth/session_records.h"
#include "hostra/app_handle.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <vector>

namespace tide::auth {

// The session commands' bodies as the command dispatcher (and the tray) calls them;
// tests substitute fakes.
class SessionCommands {
public:
    virtual ~SessionCommands() = default;
    virtual hostra::Result<void> clear_auth(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> save_user(hostra::AppHandle& app, const User& user) = 0;
    virtual hostra::Result<void> save_tokens(hostra::AppHandle& app, const std::string& access_token,
                                             const std::string& refresh_token) = 0;
    virtual void set_styles(std::vector<Style> styles) = 0;
    virtual std::vector<Style> get_styles() = 0;
    virtual bool is_logged_in() = 0;
    virtual AuthState get_auth_state() = 0;
    virtual void set_selected_style(std::optional<std::string> style_id) = 0;
    virtual std::optional<Style> get_selected_style() = 0;
    // True while the login stored at start could not be read and no login has been made
    // since: the login dialog says so, instead of leaving the user to wonder why.
    virtual bool stored_login_unreadable() = 0;
};

} // namespace tide::auth
