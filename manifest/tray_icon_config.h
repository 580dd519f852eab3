#pragma once

#include <optional>
#include <string>

namespace tide::manifest {

// The tray icon the framework creates itself while it builds the application. It has
// no menu and the program handles none of its events.
struct TrayIconConfig {
    std::optional<std::string> id; // absent: the framework names it "main"
    std::string icon_path;         // the file the tray image is made from
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    bool show_menu_on_left_click = true;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
};

} // namespace tide::manifest
