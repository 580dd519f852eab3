#include "lib/application.h"

#include "audio/audio_commands.h"
#include "audio/audio_state.h"
#include "auth/session_commands.h"
#include "hostra/context_thread.h"
#include "hostra/gtk/application.h"
#include "hostra/gtk/single_instance_plugin.h"
#include "hostra/plugins/autostart_plugin.h"
#include "hostra/plugins/clipboard_plugin.h"
#include "hostra/plugins/deep_link_plugin.h"
#include "hostra/plugins/global_shortcut_plugin.h"
#include "hostra/plugins/http_plugin.h"
#include "hostra/plugins/opener_plugin.h"
#include "hostra/plugins/shell_plugin.h"
#include "hostra/plugins/store_plugin.h"
#include "hostra/services/command_line.h"
#include "hostra/services/shell_opener.h"
#include "hostra/services/soup/soup_http_client.h"
#include "hostra/services/x11/x11_global_shortcuts.h"
#include "hostra/services/xdg_autostart.h"
#include "lib/app_config.h"
#include "lib/command_dispatcher.h"
#include "lib/login_links.h"
#include "lib/setup.h"
#include "lib/window_commands.h"
#include "lib/text_commands.h"
#include "hostra/log.h"
#include "tray/tray_menu.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace tide {

namespace {

// The nine platform plugins in their order, with the handles the application keeps to
// the ones it uses itself. All of them live as long as the process.
struct Plugins {
    std::vector<std::unique_ptr<hostra::Plugin>> in_order;
    hostra::DeepLinkPlugin* deep_link = nullptr;
    hostra::AutostartPlugin* autostart = nullptr;
    hostra::GlobalShortcutPlugin* global_shortcut = nullptr;
};

Plugins make_plugins(int argc, char** argv, const std::vector<std::string>& arguments)
{
    Plugins plugins;
    auto deep_link = std::make_unique<hostra::DeepLinkPlugin>(arguments);
    auto autostart = std::make_unique<hostra::AutostartPlugin>([]() -> hostra::Result<std::unique_ptr<hostra::Autostart>> {
        // The login entry starts the program with "--minimized", which nothing reads:
        // the window starts hidden at every start.
        return std::unique_ptr<hostra::Autostart>(HOSTRA_TRY(hostra::XdgAutostart::create({"--minimized"})));
    });
    plugins.deep_link = deep_link.get();
    plugins.autostart = autostart.get();

    plugins.in_order.push_back(std::make_unique<hostra::OpenerPlugin>());
    // The page keeps its settings in its own storage; the store serves the same files
    // the session uses.
    plugins.in_order.push_back(std::make_unique<hostra::StorePlugin>(hostra::KvStoreRegistry::process_wide()));
    plugins.in_order.push_back(std::make_unique<hostra::ShellPlugin>());
    // The page makes its requests with its own fetch; this serves the permitted addresses
    // to whoever asks through the bridge.
    plugins.in_order.push_back(std::make_unique<hostra::HttpPlugin>(
        [] { return std::unique_ptr<hostra::HttpClient>(new hostra::soup::SoupHttpClient()); }));
    plugins.in_order.push_back(
        std::make_unique<hostra::ClipboardPlugin>(make_reply_context_reader()));
    plugins.in_order.push_back(std::move(deep_link));
    auto global_shortcut = std::make_unique<hostra::GlobalShortcutPlugin>(&hostra::create_x11_global_shortcuts);
    plugins.global_shortcut = global_shortcut.get();
    plugins.in_order.push_back(std::move(global_shortcut));
    plugins.in_order.push_back(std::move(autostart));
    // Last, so that a second launch hands over and ends before anything else happens.
    plugins.in_order.push_back(std::make_unique<hostra::gtk::SingleInstancePlugin>(argc, argv, on_second_instance));
    return plugins;
}

// The text of the tray's line for a hotkey another program holds; {} is its accelerator.
constexpr auto kHotkeyTakenNotice = "Hotkey {} not available (another program holds it): use Start Dictation";
constexpr auto kStoredLoginNotice = "The stored login could not be read: please log in again";
constexpr auto kWaylandNotice = "Wayland session: hotkey and text insertion reach X11 apps only";

// Most Wayland desktops run XWayland beside the session; the program's windows, its key grab
// and its typing all go through it (the window runtime asks GDK for X11 only), so they reach
// X11 applications and no Wayland-native one.
bool is_wayland_session()
{
    const char* session_type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return (session_type && std::string_view(session_type) == "wayland") || (wayland_display && *wayland_display);
}

hostra::Result<void> open_in_browser(const std::string& url) { return hostra::ShellOpener().open(url); }

// Every command body, alive for the whole run.
struct Bodies {
    explicit Bodies(hostra::AutostartPlugin& autostart_plugin)
        // The plugin outlives the bodies (both live until the process ends): not owned.
        : window(make_window_commands(std::shared_ptr<hostra::Autostart>(&autostart_plugin, [](hostra::Autostart*) {})))
    {
    }

    std::unique_ptr<audio::AudioCommands> audio = audio::make_audio_commands();
    std::unique_ptr<text_inject::TextCommands> text = make_text_commands();
    std::unique_ptr<auth::SessionCommands> session = auth::make_session_commands();
    std::unique_ptr<tray::Tray> tray = tray::make_tray_menu({*session, *text, open_in_browser});
    std::unique_ptr<WindowCommands> window;
    CommandBodies bodies {*audio, *text, *session, *tray, *window};
};

} // namespace

int run(int argc, char** argv)
{
    // Arguments that are not UTF-8 become readable text. Nothing parses them.
    std::vector<std::string> arguments = hostra::command_line_as_text(argc, argv);
    Plugins plugins = make_plugins(argc, argv, arguments);
    static Bodies* bodies = new Bodies(*plugins.autostart);

    // A hotkey that does not work says so where the user goes instead: the tray menu.
    plugins.global_shortcut->on_registration(
        [](hostra::AppHandle& app, const std::string& accelerator, const std::optional<std::string>& refusal) {
            std::string notice = refusal ? fmt::format(kHotkeyTakenNotice, accelerator) : std::string();
            if (auto shown = bodies->tray->set_notice(app, tray::TrayNotice::Hotkey, std::move(notice)); !shown)
                hostra::log_err(fmt::format("[Tray] Failed to update the menu: {}", shown.error()));
        });
    if (is_wayland_session()) {
        hostra::log_out("[Hostra] Wayland session: the windows run through XWayland; the hotkey and text insertion "
                        "reach X11 applications only");
    }

    hostra::gtk::Application::Parts parts;
    parts.plugins = std::move(plugins.in_order);
    parts.state.manage(std::make_shared<audio::AudioState>());
    parts.setup = [deep_link = plugins.deep_link, arguments](hostra::AppHandle& app) {
        SetupCollaborators collaborators;
        collaborators.startup_deep_links =
            [deep_link]() -> hostra::Result<std::optional<std::vector<std::string>>> {
            return deep_link->startup_links();
        };
        collaborators.listen_deep_link_event = [deep_link](std::function<void(const hostra::Json&)> listener) {
            deep_link->listen(std::move(listener));
        };
        collaborators.load_auth_state = [](hostra::AppHandle& app) { return auth::load_auth_state(app); };
        collaborators.create_tray = [](hostra::AppHandle& app) -> hostra::Result<void> {
            HOSTRA_TRY(bodies->tray->create_tray(app));
            if (is_wayland_session())
                HOSTRA_TRY(bodies->tray->set_notice(app, tray::TrayNotice::Session, kWaylandNotice));
            // Until the next login replaces it: the file is kept aside then.
            if (auth::stored_login_problem())
                HOSTRA_TRY(bodies->tray->set_notice(app, tray::TrayNotice::StoredLogin, kStoredLoginNotice));
            return {};
        };
        collaborators.arguments = arguments;
        setup(app, std::move(collaborators));
        // Only the running instance: a second launch hands over before setup. From now on the
        // microphone list and the server's coming and going are known without asking it.
        bodies->audio->watch_sound_server();
    };
    parts.invoke_handler = [](hostra::AppHandle& app, std::string_view command, const hostra::Json& args,
                              const hostra::Answer& answer) {
        return invoke_handler(bodies->bodies, app, command, args, answer);
    };

    auto manifest = hostra::build_context_on_large_stack([] { return manifest::build_app_manifest(); });
    auto config = make_app_config(std::make_shared<const manifest::AppManifest>(std::move(manifest)));
    int exit_code = hostra::gtk::Application::run(std::move(config), std::move(parts));
    // What the user last put on the clipboard (given back after a paste, it is held by
    // this program) must outlive it.
    bodies->text->hand_over_clipboard();
    return exit_code;
}

} // namespace tide
