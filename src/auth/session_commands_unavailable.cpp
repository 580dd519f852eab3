/*
 * Implements the session commands without any store behind them: the calls that would save or
 * clear a login return an error naming the command, the setters drop their input, and the getters
 * describe an empty, logged-out session.
 */
#include "auth/session_commands.h"
#include "lib/unavailable.h"

namespace tide::auth {

namespace {

class UnavailableSessionCommands final : public SessionCommands {
public:
    hostra::Result<void> clear_auth(hostra::AppHandle&) override { return unavailable("logout_cmd"); }
    hostra::Result<void> save_user(hostra::AppHandle&, const User&) override { return unavailable("save_user_cmd"); }
    hostra::Result<void> save_tokens(hostra::AppHandle&, const std::string&, const std::string&) override
    {
        return unavailable("save_tokens_cmd");
    }
    // There is no result to fail with, so the list is dropped and get_styles stays empty.
    void set_styles(std::vector<Style>) override { }
    std::vector<Style> get_styles() override { return {}; }
    bool is_logged_in() override { return false; }
    AuthState get_auth_state() override { return {}; }
    void set_selected_style(std::optional<std::string>) override { }
    std::optional<Style> get_selected_style() override { return std::nullopt; }
};

} // namespace

// The same function is defined in session_commands.cpp, so a program can link only one of the two.
std::unique_ptr<SessionCommands> make_session_commands() { return std::make_unique<UnavailableSessionCommands>(); }

} // namespace tide::auth
