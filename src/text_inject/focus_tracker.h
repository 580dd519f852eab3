#pragma once

#include "text_inject/screen_point.h"
#include "text_inject/sleeper.h"
#include "text_inject/window_system.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tide::text_inject {

// "0x" and the handle in lower-case hexadecimal, as every log line writes a window.
std::string format_window_handle(WindowHandle window);

// Remembers the window the user worked in when a dictation began, so the paste can
// bring it back, and reports the cursor position. Used on the main thread.
class FocusTracker {
public:
    FocusTracker(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Sleeper> sleeper);

    // Stores the foreground window; with none in the foreground the earlier one stays.
    void save_focused_window();
    std::optional<ScreenPoint> get_cursor_position();
    // Brings the saved window back before a paste. Never fails: a failure is a warning
    // line and the paste goes to whatever window has the focus.
    void restore_saved_window();

private:
    std::shared_ptr<WindowSystem> m_windows;
    std::shared_ptr<Sleeper> m_sleeper;
    std::mutex m_previous_window_mutex;
    std::optional<WindowHandle> m_previous_window;
};

} // namespace tide::text_inject
