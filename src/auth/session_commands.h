#pragma once

#include "auth/session_command_bodies.h"
#include "auth/session_records.h"
#include "hostra/app_handle.h"
#include "hostra/result.h"

#include <memory>

namespace tide::auth {

class SessionStore;

// The program's one session store: tokens protected with a key in the user's keyring
// (or, where none answers, in a key file of its own), the auth file kept by the
// process-wide key-value store.
SessionStore& process_session_store();

// The session command bodies, all working on process_session_store().
std::unique_ptr<SessionCommands> make_session_commands();

// Called once by setup, before the tray is created: fills the session from "auth.json".
// The error is the store's text; the session then stays empty.
hostra::Result<AuthState> load_auth_state(hostra::AppHandle& app);

// Why the login stored at start could not be read, or nothing; for the tray's notice.
std::optional<std::string> stored_login_problem();

// A copy of the current session, for the tray menu.
AuthState current_auth_state();

} // namespace tide::auth
