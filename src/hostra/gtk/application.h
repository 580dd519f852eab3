#pragma once

#include "hostra/app_config.h"
#include "hostra/app_handle.h"
#include "hostra/event_hub.h"
#include "hostra/gtk/page_host.h"
#include "hostra/gtk/web_window.h"
#include "hostra/plugin.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostra::gtk {

// The running application on GTK: the single GtkApplication of the process, its web
// windows, the bridge to the page and the plugins. Lives from start to exit.
class Application final : public AppHandle, private PageCallbacks {
public:
    using SetupFn = std::function<void(AppHandle&)>;
    // False when the name is not one of the application's commands; otherwise the
    // answer comes, once, on the main thread, now or later.
    using OwnCommands = std::function<bool(AppHandle&, std::string_view, const Json&, const Answer&)>;

    struct Parts {
        std::vector<std::unique_ptr<Plugin>> plugins; // in registration order
        ManagedState state;
        SetupFn setup;
        OwnCommands invoke_handler;
    };

    // Builds the application and runs its event loop; returns the exit code. Fatal
    // start-up errors end the process with exit code 101. The program's arguments are
    // the plugins' to read: neither the toolkit nor the application parses them.
    static int run(AppConfig config, Parts parts);

    Window* get_window(std::string_view label) override;
    EventEmitter& events() override { return m_events; }
    ManagedState& state() override { return m_parts.state; }
    ResourceTable& resources() override { return m_resources; }
    std::string identifier() const override { return m_config.identifier; }
    std::filesystem::path app_data_dir() const override { return m_data_dir; }
    void exit(int code) override;

private:
    Application(AppConfig config, Parts parts);
    ~Application() override;

    int run_loop();
    void build();
    void create_windows();
    static void on_activate(GApplication*, gpointer self);
    void start();
    void on_call(std::string_view command, const Json& args, const CallOrigin& origin, const Answer& answer);
    void deliver(std::uint32_t callback_id, const std::string& message_json) override;

    AppConfig m_config;
    Parts m_parts;
    AssetTable m_assets;
    std::filesystem::path m_data_dir;
    GtkApplication* m_gtk_app = nullptr;
    std::unique_ptr<PageHost> m_page;
    EventHub m_events;
    ResourceTable m_resources;
    BridgeRouter m_router;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    bool m_started = false;
    int m_exit_code = 0;
};

} // namespace hostra::gtk
