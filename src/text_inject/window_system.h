#pragma once

#include "text_inject/screen_point.h"

#include <cstdint>
#include <optional>

namespace tide::text_inject {

// A top-level window of the desktop, as the windowing system names it.
using WindowHandle = std::uint64_t;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The window that has the foreground, or none (for example while nothing has the focus).
    virtual std::optional<WindowHandle> foreground_window() = 0;
    // Brings the window to the foreground with the keyboard focus; false when it could not
    // (the window is gone, or the window manager refused).
    virtual bool activate(WindowHandle window) = 0;
    // Where the mouse cursor is, or none when that cannot be read.
    virtual std::optional<ScreenPoint> cursor_position() = 0;
};

} // namespace tide::text_inject
