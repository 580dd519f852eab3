#pragma once

#include "auth/session_command_bodies.h"
#include "auth/session_records.h"
#include "auth/token_protector.h"
#include "hostra/app_handle.h"
#include "hostra/kv_store.h"

#include <mutex>

namespace tide::auth {

// The native keeper of the login session: the AuthState in memory behind one lock, and
// the user and tokens in "auth.json" so a restart finds the session again. Styles and
// the selected style live in memory only.
//
// The lock is held only for the in-memory step of an operation (its log line included),
// never across file or keyring work, so the tray may read the state from inside a
// rebuild that follows any of these calls.
class SessionStore final : public SessionCommands {
public:
    SessionStore(hostra::KvStoreRegistry& stores, TokenProtector& protector);

    // Replaces the state with the user and tokens of the auth file. Bad content never
    // fails: a token or user that does not read is absent. Only a store that cannot be
    // opened is an error.
    hostra::Result<AuthState> load_auth_state(hostra::AppHandle& app);
    // Why the login stored at start could not be read (a damaged file, a field of the
    // wrong type, a token that cannot be opened), or nothing when it could.
    std::optional<std::string> stored_login_problem();

    // A token that cannot be protected for storage is never written: the call fails and
    // changes nothing, in the file or in memory. A pair that cannot be saved (a full or
    // read-only folder) is in force in memory all the same, since the backend may have
    // retired the old refresh token already; the call still reports the failure, and the
    // file is written again later (see get_auth_state).
    hostra::Result<void> save_tokens(hostra::AppHandle& app, const std::string& access_token,
                                     const std::string& refresh_token) override;
    // A user that cannot be saved is in force in memory all the same, as the tokens are.
    hostra::Result<void> save_user(hostra::AppHandle& app, const User& user) override;
    // The session ends in memory at once, also when the file cannot be emptied now: the
    // user asked to log out. The file is emptied at the next save that succeeds.
    hostra::Result<void> clear_auth(hostra::AppHandle& app) override;

    bool is_logged_in() override;
    // While the file is behind memory, each read first tries to save it again, outside
    // the lock and silently: the failure was written once when it happened.
    AuthState get_auth_state() override;
    std::vector<Style> get_styles() override;
    void set_styles(std::vector<Style> styles) override;
    std::optional<Style> get_selected_style() override;
    void set_selected_style(std::optional<std::string> style_id) override;
    bool stored_login_unreadable() override;

private:
    hostra::Result<std::shared_ptr<hostra::KvStore>> open_auth_file(hostra::AppHandle& app);
    hostra::Result<hostra::Json> protected_for_storage(const std::string& token);
    void reseal_plain_tokens(hostra::KvStore& store);
    // Remembers that the file is behind memory. A failure is written when the file was in
    // step until now, or always when `every_time` (a logout is asked for once, and its line
    // tells that the session ended all the same).
    void note_unsaved(std::shared_ptr<hostra::KvStore> store, std::string_view what, const std::string& error,
                      bool every_time);
    void note_saved(const std::shared_ptr<hostra::KvStore>& store);
    void retry_unsaved();

    hostra::KvStoreRegistry& m_stores;
    TokenProtector& m_protector;
    std::mutex m_mutex;
    AuthState m_state;
    std::optional<std::string> m_stored_login_problem;
    // A login made since start replaced the one that could not be read.
    bool m_logged_in_since_load = false;
    // The auth file's store while its file is behind memory; empty once a save succeeded.
    std::shared_ptr<hostra::KvStore> m_unsaved;
};

} // namespace tide::auth
