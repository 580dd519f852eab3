#pragma once

#include "hostra/asset_table.h"
#include "hostra/bridge_router.h"
#include "hostra/window_options.h"

#include <functional>
#include <string>
#include <vector>

namespace hostra {

// What the framework needs from the application's manifest to build the application.
struct AppConfig {
    std::string identifier; // names the data folder and the single-instance identity
    std::string product_name;
    std::vector<WindowOptions> windows; // created hidden or shown as each says, before setup
    EmbeddedAssets assets;
    // Sent as the Content-Security-Policy header of every response of the page's
    // scheme; none when empty.
    std::string content_security_policy;
    PermissionCheck permissions;
    // Each plugin's configuration, under the plugin's name.
    Json plugin_config;
    // Creates the manifest's own tray icon while the application is built; may be empty.
    std::function<Result<void>()> create_tray_icon;
};

} // namespace hostra
