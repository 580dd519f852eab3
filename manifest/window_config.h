#pragma once

#include <optional>
#include <string>

namespace tide::manifest {

enum class WindowTheme { Light, Dark };

// One window that the framework creates from the manifest. Sizes and positions are
// logical pixels. The initialisers are the framework's defaults; the manifest writes
// every field anyway, so the record reads the same wherever it is looked at.
struct WindowConfig {
    std::string label;
    std::string url;   // a path inside the application's own assets
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focusable = true;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool fullscreen = false;
    bool maximized = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool javascript_disabled = false;
    std::optional<bool> devtools;         // absent: the build type decides
    std::optional<std::string> user_agent; // absent: the web view's own
    std::optional<WindowTheme> theme;      // absent: follow the system
    // Whether the framework creates the window at start, before setup runs.
    bool create = true;
};

} // namespace tide::manifest
