/*
 * Connects the session command interface to one process-wide store. The command object has no
 * state of its own: its methods fetch the store and forward to it, and the free functions for
 * setup and the tray take the same route, so a login saved through a command is what the tray then
 * reads. Whichever call comes first builds the store together with its key source and protector.
 */
#include "auth/session_commands.h"

#include "auth/libsecret/keyring_token_key_source.h"
#include "auth/sealing_token_protector.h"
#include "auth/session_store.h"

#include <chrono>

namespace tide::auth {

namespace {

// Long enough for a user to answer the keyring's unlock prompt, short enough that an
// unanswered one does not freeze the program for good.
constexpr std::chrono::seconds kKeyringCallBound {20};

class ProcessSessionCommands final : public SessionCommands {
public:
    hostra::Result<void> clear_auth(hostra::AppHandle& app) override { return store().clear_auth(app); }
    hostra::Result<void> save_user(hostra::AppHandle& app, const User& user) override
    {
        return store().save_user(app, user);
    }
    hostra::Result<void> save_tokens(hostra::AppHandle& app, const std::string& access_token,
                                     const std::string& refresh_token) override
    {
        return store().save_tokens(app, access_token, refresh_token);
    }
    void set_styles(std::vector<Style> styles) override { store().set_styles(std::move(styles)); }
    std::vector<Style> get_styles() override { return store().get_styles(); }
    bool is_logged_in() override { return store().is_logged_in(); }
    AuthState get_auth_state() override { return store().get_auth_state(); }
    void set_selected_style(std::optional<std::string> style_id) override
    {
        store().set_selected_style(std::move(style_id));
    }
    std::optional<Style> get_selected_style() override { return store().get_selected_style(); }
    bool stored_login_unreadable() override { return store().stored_login_unreadable(); }

private:
    // Fetched on each call and not kept as a member, so creating the command object does not build
    // the store yet.
    static SessionStore& store() { return process_session_store(); }
};

} // namespace

SessionStore& process_session_store()
{
    // The order matters: the protector refers to the key source, and the store is given the
    // protector. Local statics are built from top to bottom on the first call, which C++ makes
    // safe between threads, and destroyed in reverse, so users go before what they use. The name
    // is part of how the keyring item is found; with another one the key stored so far would be
    // missed.
    static KeyringTokenKeySource key_source("auth-tokens", kKeyringCallBound);
    static SealingTokenProtector protector(key_source);
    static SessionStore store(hostra::KvStoreRegistry::process_wide(), protector);
    return store;
}

std::unique_ptr<SessionCommands> make_session_commands() { return std::make_unique<ProcessSessionCommands>(); }

hostra::Result<AuthState> load_auth_state(hostra::AppHandle& app) { return process_session_store().load_auth_state(app); }

std::optional<std::string> stored_login_problem() { return process_session_store().stored_login_problem(); }

AuthState current_auth_state() { return process_session_store().get_auth_state(); }

} // namespace tide::auth
