#include "lib/application.h"

#include "lib/app_config.h"
#include "audio/audio_commands.h"
#include "audio/audio_state.h"
#include "auth/session_commands.h"
#include "hostra/context_thread.h"
#include "hostra/gtk/application.h"
#include "hostra/gtk/single_instance_plugin.h"
#include "hostra/log.h"
#include "hostra/plugins/named_plugin.h"
#include "lib/command_dispatcher.h"
#include "lib/window_commands.h"
#include "text_inject/text_commands.h"
#include "tray/tray_menu.h"

#include <gio/gio.h>

namespace tide {

namespace {

hostra::Result<void> open_in_browser(const std::string& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no browser";
        g_clear_error(&error);
        return hostra::make_error(message);
    }
    return {};
}

// Every command body, alive for the whole run.
struct Bodies {
    std::unique_ptr<AudioCommands> audio = audio::make_audio_commands();
    std::unique_ptr<TextCommands> text = text_inject::make_text_commands();
    std::unique_ptr<SessionCommands> session = auth::make_session_commands();
    std::unique_ptr<tray::Tray> tray = tray::make_tray_menu({*session, *text, open_in_browser});
    std::unique_ptr<WindowCommands> window = make_window_commands();
    CommandBodies bodies {*audio, *text, *session, *tray, *window};
};

std::vector<std::unique_ptr<hostra::Plugin>> plugins_in_order(int argc, char** argv)
{
    std::vector<std::unique_ptr<hostra::Plugin>> plugins;
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("opener"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("store"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("shell"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("http"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("clipboard-manager"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("deep-link"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("global-shortcut"));
    plugins.push_back(std::make_unique<hostra::NamedPlugin>("autostart"));
    // Last, so that a second launch hands over and ends before anything else happens.
    plugins.push_back(std::make_unique<hostra::gtk::SingleInstancePlugin>(argc, argv));
    return plugins;
}

void setup(hostra::AppHandle&)
{
    hostra::log_out("[Hostra] Setup starting...");
    hostra::log_out("[Hostra] Setup complete. Press your hotkey to start dictation.");
}

} // namespace

int run(int argc, char** argv)
{
    static Bodies* bodies = new Bodies;

    hostra::gtk::Application::Parts parts;
    parts.plugins = plugins_in_order(argc, argv);
    parts.state.manage(std::make_shared<audio::AudioState>());
    parts.setup = setup;
    parts.invoke_handler = [](hostra::AppHandle& app, std::string_view command, const hostra::Json& args) {
        return invoke_handler(bodies->bodies, app, command, args);
    };

    auto manifest = hostra::build_context_on_large_stack([] { return manifest::build_app_manifest(); });
    auto config = make_app_config(std::make_shared<const manifest::AppManifest>(std::move(manifest)));
    return hostra::gtk::Application::run(std::move(config), std::move(parts), argc, argv);
}

} // namespace tide
