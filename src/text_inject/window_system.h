#pragma once

#include "hostra/screen_point.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tide::text_inject {

// A top-level window of the desktop, as the windowing system names it.
using WindowHandle = std::uint64_t;

// What kind of application a window belongs to, as its X11 WM_CLASS names it: the
// instance (usually the program's name) and the class (the application's).
struct WindowClass {
    std::string instance;
    std::string class_name;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The window that has the foreground, or none (for example while nothing has the focus).
    virtual std::optional<WindowHandle> foreground_window() = 0;
    // Brings the window to the foreground with the keyboard focus; false when it could not
    // (the window is gone, or the window manager refused).
    virtual bool activate(WindowHandle window) = 0;
    // The window's class, read from the window or the nearest window above it that has
    // one; none when it has none or is gone.
    virtual std::optional<WindowClass> window_class(WindowHandle window) = 0;
    // True when the window (or the top-level window that holds it) belongs to this process.
    virtual bool is_own_window(WindowHandle window) = 0;
    // Where the mouse cursor is, or none when that cannot be read.
    virtual std::optional<hostra::ScreenPoint> cursor_position() = 0;
};

} // namespace tide::text_inject
