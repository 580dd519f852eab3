/*
 * Runs the start-up steps in order: connect the deep-link listener, forward the links from the
 * start, load the login, create the tray, hide the main window and forward links from the command
 * line. Steps that have to wait run on their own threads, so setup itself does not sleep. A
 * missing deep-link handler or a thread that cannot start ends the process; failures to read the
 * links, the login or the tray are logged and start-up goes on.
 */
#include "lib/setup.h"

#include "hostra/debug_text.h"
#include "hostra/log.h"
#include "hostra/main_thread.h"
#include "lib/login_links.h"
#include "lib/login_links_log_text.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tide {

namespace {

using namespace std::chrono_literals;

constexpr auto k_deep_link_delay = 500ms;
constexpr auto k_hide_delay = 100ms;

[[noreturn]] void fatal_error(std::string_view message)
{
    hostra::log_err(message);
    // Detached threads may still run; skip static destructors rather than race them.
    std::_Exit(101);
}

void spawn_or_die(const SetupCollaborators& collaborators, std::function<void()> body)
{
    // std::thread throws std::system_error when the system cannot start a thread; that ends the
    // process here.
    try {
        collaborators.spawn_thread(std::move(body));
    } catch (const std::system_error& error) {
        fatal_error(fmt::format("failed to spawn thread: {}", error.what()));
    }
}

void deliver_startup_deep_links(hostra::AppHandle& app, std::vector<std::string> texts)
{
    std::this_thread::sleep_for(k_deep_link_delay);
    emit_auth_deep_links(app, std::move(texts));
}

void hide_main_window_on_startup(hostra::AppHandle& app)
{
    std::this_thread::sleep_for(k_hide_delay);
    // GTK is main-thread only. The window is looked up again there: it may be gone.
    hostra::dispatch_to_main([&app] {
        if (hostra::Window* window = app.get_window("main"))
            (void)window->hide();
        hostra::log_out("[Hostra] Window hidden on startup");
    });
}

void start_deep_link_forwarder(hostra::AppHandle& app, const SetupCollaborators& collaborators,
                               std::vector<std::string> texts)
{
    // The thread can outlast setup, so it owns the texts. It holds app by reference, and app must
    // therefore outlive it.
    spawn_or_die(collaborators,
                 [&app, texts = std::move(texts)]() mutable { deliver_startup_deep_links(app, std::move(texts)); });
}

void log_auth_state(const hostra::Result<auth::AuthState>& state)
{
    if (!state)
        hostra::log_out(fmt::format("[Hostra] Failed to load auth state: {}", state.error()));
    else if (state->user)
        hostra::log_out(fmt::format("[Hostra] User logged in: Some({})", hostra::debug_quoted(state->user->email)));
    else
        hostra::log_out("[Hostra] No user logged in");
}

} // namespace

void SetupCollaborators::spawn_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void setup(hostra::AppHandle& app, SetupCollaborators collaborators)
{
    hostra::log_out("[Hostra] Setup starting...");

    // Both are called below without another check, so this test has to stay ahead of them.
    if (!collaborators.startup_deep_links || !collaborators.listen_deep_link_event)
        fatal_error("the deep-link handler is not registered");
    collaborators.listen_deep_link_event([&app](const hostra::Json& payload) { on_deep_link_event(app, payload); });

    // There are three outcomes: an error is logged, a result without links starts no thread, and a
    // list of links gets its own forwarder.
    auto startup_links = collaborators.startup_deep_links();
    if (!startup_links)
        hostra::log_err(fmt::format("[Hostra] Failed to read startup deep links: {}", startup_links.error()));
    else if (startup_links->has_value())
        start_deep_link_forwarder(app, collaborators, std::move(**startup_links));

    log_auth_state(collaborators.load_auth_state(app));

    if (auto tray = collaborators.create_tray(app); !tray)
        hostra::log_err(fmt::format("[Hostra] Failed to setup tray: {}", tray.error()));

    if (app.get_window("main"))
        spawn_or_die(collaborators, [&app] { hide_main_window_on_startup(app); });

    hostra::log_out("[Hostra] Startup args: " + masked_debug_list(collaborators.arguments));
    // The full command line goes in; emit_auth_deep_links keeps only the login links, so a plain
    // start sends the page nothing.
    start_deep_link_forwarder(app, collaborators, collaborators.arguments);

    hostra::log_out("[Hostra] Setup complete. Press your hotkey to start dictation.");
}

} // namespace tide
