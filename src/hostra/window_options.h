#pragma once

#include <string>

namespace hostra {

// How a web-view window is created. Sizes are logical pixels.
struct WindowOptions {
    std::string label;
    std::string url; // a path inside the embedded page
    std::string title;
    double width = 800;
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    double max_width = 0; // 0: unbounded
    double max_height = 0;
    bool center = false;
    bool resizable = true;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
};

} // namespace hostra
