#pragma once

#include "text_inject/window_system.h"
#include "hostra/services/x11/x11_connection.h"

#include <mutex>
#include <optional>
#include <vector>

namespace tide::text_inject::x11 {

// Foreground window, activation and cursor position through a private X connection,
// opened on first use (and tried again later while there is no display).
class X11WindowSystem final : public text_inject::WindowSystem {
public:
    std::optional<text_inject::WindowHandle> foreground_window() override;
    bool activate(text_inject::WindowHandle window) override;
    std::optional<text_inject::WindowClass> window_class(text_inject::WindowHandle window) override;
    bool is_own_window(text_inject::WindowHandle window) override;
    std::optional<hostra::ScreenPoint> cursor_position() override;

private:
    hostra::X11Connection* connection();
    // True when a live EWMH window manager announces the hint.
    bool window_manager_supports(Atom hint);
    bool activate_through_window_manager(Window window);
    bool activate_directly(Window window);
    // The window and its ancestors below the root, nearest first; empty when it is gone.
    std::vector<Window> window_and_ancestors(Window window);

    std::mutex m_mutex;
    std::optional<hostra::X11Connection> m_connection;
};

} // namespace tide::text_inject::x11
