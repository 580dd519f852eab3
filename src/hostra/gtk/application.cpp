#include "hostra/gtk/application.h"

#include "hostra/application_build.h"
#include "hostra/context_thread.h"
#include "hostra/gtk/monitors.h"
#include "hostra/log.h"
#include "hostra/plugin_registry.h"
#include "hostra/plugins/event_plugin.h"
#include "hostra/plugins/resources_plugin.h"
#include "hostra/plugins/window_plugin.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <sys/stat.h>

#include <csignal>

namespace hostra::gtk {

namespace {

std::filesystem::path private_folder(const char* base, const std::string& identifier)
{
    std::filesystem::path folder = std::filesystem::path(base) / identifier;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

} // namespace

Application::Application(AppConfig config, Parts parts)
    : m_config(std::move(config))
    , m_parts(std::move(parts))
    , m_assets(m_config.assets)
    , m_data_dir(private_folder(g_get_user_data_dir(), m_config.identifier))
    , m_events(*this)
    , m_router([this](std::string_view command, const Json& args,
                      const Answer& answer) { return m_parts.invoke_handler(*this, command, args, answer); },
               m_config.permissions)
{
    // Not unique at this level: the single-instance plugin keeps the program to one
    // instance. GApplication's own uniqueness would parse the program's arguments and
    // quietly give up without a session bus.
    m_gtk_app = gtk_application_new(m_config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(m_gtk_app, "activate", G_CALLBACK(&Application::on_activate), this);
}

Application::~Application()
{
    m_windows.clear();
    m_page.reset();
    if (m_gtk_app)
        g_object_unref(m_gtk_app);
}

int Application::run(AppConfig config, Parts parts)
{
    // The application lives until the process ends; plugins and event emitters on other
    // threads may still refer to it while the process exits.
    auto* application = new Application(std::move(config), std::move(parts));
    application->build();
    return application->run_loop();
}

void Application::build()
{
    auto plugins = std::move(m_parts.plugins);
    BuildSteps steps;
    steps.start_window_runtime = []() -> Result<void> {
        // X11 only, also in a Wayland session (through XWayland): as a Wayland client GTK
        // cannot place the windows, and the program's key grab and typing reach X11 clients
        // only, so its own windows must be among them.
        gdk_set_allowed_backends("x11");
        // Without the program's arguments: options such as "--display" are nobody's here.
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            return make_error(fmt::format("cannot open display: {}", display ? display : ""));
        }
        return {};
    };
    steps.register_builtin_plugins = [this] {
        m_router.add_plugin(std::make_unique<EventPlugin>(m_events));
        m_router.add_plugin(std::make_unique<WindowPlugin>(&available_monitors));
        m_router.add_plugin(std::make_unique<ResourcesPlugin>());
    };
    steps.create_manifest_tray_icon = m_config.create_tray_icon;
    steps.initialize_plugins = [&] { return initialize_plugins(plugins, *this, m_config.plugin_config); };
    if (auto built = build_application(steps); !built)
        fatal_exit(built.error());
    for (auto& plugin : plugins)
        m_router.add_plugin(std::move(plugin));
}

int Application::run_loop()
{
    // Logging out of the desktop ends the program with SIGTERM: quit through the main
    // loop so the web view writes the page's storage out before the process ends.
    for (int signal : {SIGTERM, SIGINT}) {
        g_unix_signal_add(signal,
                          [](gpointer data) -> gboolean {
                              static_cast<Application*>(data)->exit(0);
                              return G_SOURCE_CONTINUE;
                          },
                          this);
    }
    // No arguments: GApplication would take "--gapplication-service" and "--" for its own.
    int status = g_application_run(G_APPLICATION(m_gtk_app), 0, nullptr);
    return m_exit_code != 0 ? m_exit_code : status;
}

void Application::on_activate(GApplication* gapp, gpointer self_pointer)
{
    auto* self = static_cast<Application*>(self_pointer);
    if (self->m_started)
        return;
    self->m_started = true;
    // Windows and setup come on the loop's first turn; hold the application until then
    // so it does not end for want of a window.
    g_application_hold(gapp);
    g_idle_add_full(G_PRIORITY_HIGH,
                    [](gpointer data) {
                        auto* app = static_cast<Application*>(data);
                        app->start();
                        g_application_release(G_APPLICATION(app->m_gtk_app));
                        return G_SOURCE_REMOVE;
                    },
                    self, nullptr);
}

void Application::start()
{
    create_windows();
    if (m_parts.setup)
        m_parts.setup(*this);
}

void Application::create_windows()
{
    // The bridge knows one calling window: the one web view of the application.
    if (m_config.windows.size() > 1)
        fatal_exit("error while running hostra application: only one web-view window is supported");
    std::filesystem::path cache_dir = private_folder(g_get_user_cache_dir(), m_config.identifier);
    std::vector<std::string> page_scripts;
    for (const auto& plugin : m_router.plugins()) {
        if (auto script = plugin->page_script(); !script.empty())
            page_scripts.push_back(std::move(script));
    }
    PageHost::Handlers handlers;
    handlers.on_call = [this](std::string_view command, const Json& args, const CallOrigin& origin,
                              const Answer& answer) { on_call(command, args, origin, answer); };
    handlers.on_page_loaded = [this] {
        m_events.clear();
        m_resources.clear();
        for (const auto& plugin : m_router.plugins())
            plugin->on_page_reset();
    };
    m_page = std::make_unique<PageHost>(m_assets, m_config.content_security_policy, m_data_dir / "webview",
                                        cache_dir / "webview", page_scripts, std::move(handlers));
    for (const auto& options : m_config.windows) {
        WebKitWebView* view = m_page->create_view(options.label);
        auto window = WebWindow::create(options, view, m_config.default_window_icon);
        gtk_application_add_window(m_gtk_app, window->gtk_window());
        m_page->load(view, options.url);
        m_windows.push_back(std::move(window));
    }
}

void Application::on_call(std::string_view command, const Json& args, const CallOrigin& origin,
                          const Answer& answer)
{
    Window* window = get_window(origin.window_label);
    if (!window)
        return answer(make_error("the calling window is gone"));
    m_router.route(command, args, origin, *this, *window, *this, answer);
}

void Application::deliver(std::uint32_t callback_id, const std::string& message_json)
{
    if (m_page)
        m_page->deliver(callback_id, message_json);
}

Window* Application::get_window(std::string_view label)
{
    for (const auto& window : m_windows) {
        if (window->label() == label && window->gtk_window())
            return window.get();
    }
    return nullptr;
}

void Application::exit(int code)
{
    m_exit_code = code;
    g_application_quit(G_APPLICATION(m_gtk_app));
}

} // namespace hostra::gtk
