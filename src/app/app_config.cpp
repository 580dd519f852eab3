/*
 * Fills the framework's configuration in code: one small, borderless, transparent window that
 * starts hidden, the embedded page, and a check that decides each command key by its origin.
 */
#include "app/app_config.h"

#include "app/page_assets.h"

namespace tide::app {

hostra::AppConfig make_app_config()
{
    hostra::AppConfig config;
    config.identifier = "com.quillmarch.tide";
    config.product_name = "Quillmarch Tide";
    hostra::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Quillmarch Tide";
    main.width = 360;
    main.height = 130;
    main.min_width = 300;
    main.min_height = 100;
    main.max_width = 500;
    main.max_height = 700;
    main.center = true;
    main.transparent = true;
    main.decorations = false;
    main.shadow = false;
    main.always_on_top = true;
    main.skip_taskbar = true;
    main.visible = false;
    config.windows.push_back(main);
    config.assets = tide_page_assets();
    // Both tests must hold: "plugin:window|show" from "main" passes, while the same key from
    // another label, or a key with neither prefix from "main", gets the error.
    config.permissions = [](std::string_view key, const hostra::CallOrigin& origin) -> hostra::Result<void> {
        if (origin.window_label == "main" && (key.starts_with("plugin:event|") || key.starts_with("plugin:window|")))
            return {};
        return hostra::make_error(std::string(key) + " is not allowed");
    };
    return config;
}

} // namespace tide::app
