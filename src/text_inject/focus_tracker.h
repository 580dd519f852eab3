#pragma once

#include "hostra/screen_point.h"
#include "hostra/sleeper.h"
#include "text_inject/window_system.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tide::text_inject {

// "0x" and the handle in lower-case hexadecimal, as every log line writes a window.
std::string format_window_handle(WindowHandle window);

// Whether the saved window is back in front before text goes in.
enum class FocusRestore {
    // Nothing was saved: the text goes where the focus is.
    NothingSaved,
    Restored,
    // The saved window is gone or could not be activated: the text must not go in,
    // since the focus is on some other window.
    Failed,
};

// Remembers the window the user worked in when a dictation began, so the insertion can
// bring it back, and reports the cursor position. Used on the main thread.
class FocusTracker {
public:
    FocusTracker(std::shared_ptr<WindowSystem> windows, std::shared_ptr<hostra::Sleeper> sleeper);

    // Stores the foreground window; with none in the foreground, or with one of this
    // program's own windows there (text never goes into those), the earlier one stays.
    void save_focused_window();
    std::optional<hostra::ScreenPoint> get_cursor_position();
    // Brings the saved window back before an insertion; a failure is a warning line.
    FocusRestore restore_saved_window();
    std::optional<WindowHandle> saved_window();

private:
    std::shared_ptr<WindowSystem> m_windows;
    std::shared_ptr<hostra::Sleeper> m_sleeper;
    std::mutex m_previous_window_mutex;
    std::optional<WindowHandle> m_previous_window;
};

} // namespace tide::text_inject
