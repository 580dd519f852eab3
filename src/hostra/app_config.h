#pragma once

#include "hostra/asset_table.h"
#include "hostra/bridge_router.h"
#include "hostra/window_options.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hostra {

// Pixels in static data: 8-bit RGBA, row-major from the top-left.
struct RgbaPixels {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// What the framework needs from the application's manifest to build the application.
struct AppConfig {
    std::string identifier; // names the data folder and the single-instance identity
    std::string product_name;
    std::vector<WindowOptions> windows; // created hidden or shown as each says, before setup
    // The icon of every window that has none of its own; empty when there is none.
    RgbaPixels default_window_icon;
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
