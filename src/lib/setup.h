#pragma once

#include "auth/session_records.h"
#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tide {

// What setup works with besides the application itself. The application assembly fills
// in the real ones; tests pass fakes.
struct SetupCollaborators {
    // The deep-link handler's links from the command line: nullopt when it has none.
    std::function<hostra::Result<std::optional<std::vector<std::string>>>()> startup_deep_links;
    // Subscribes a listener to the deep-link handler's "deep-link://new-url" for the
    // application's lifetime.
    std::function<void(std::function<void(const hostra::Json& payload)>)> listen_deep_link_event;
    std::function<hostra::Result<auth::AuthState>(hostra::AppHandle&)> load_auth_state;
    std::function<hostra::Result<void>(hostra::AppHandle&)> create_tray;
    // The process's arguments as text, program path first.
    std::vector<std::string> arguments;
    // Starts a detached thread; throws std::system_error when it cannot, like std::thread.
    std::function<void(std::function<void()>)> spawn_thread = spawn_detached_thread;

    static void spawn_detached_thread(std::function<void()> body);
};

// Runs once on the main thread when the event loop is ready and window "main" exists.
// Never fails: a step that fails is logged and the next one runs. Forwards the login
// links of the command line to the page after 500 ms, loads the session, creates the
// tray icon and hides window "main" after 100 ms. `app` must outlive the threads it
// starts (the application does; they end within a second).
void setup(hostra::AppHandle& app, SetupCollaborators collaborators);

} // namespace tide
