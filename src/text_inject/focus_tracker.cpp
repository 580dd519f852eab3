#include "text_inject/focus_tracker.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::text_inject {

using namespace std::chrono_literals;

std::string format_window_handle(WindowHandle window) { return fmt::format("0x{:x}", window); }

FocusTracker::FocusTracker(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Sleeper> sleeper)
    : m_windows(std::move(windows))
    , m_sleeper(std::move(sleeper))
{
}

void FocusTracker::save_focused_window()
{
    auto window = m_windows->foreground_window();
    if (!window)
        return;
    std::lock_guard lock(m_previous_window_mutex);
    m_previous_window = *window;
    hostra::log_out(fmt::format("[TextInject] Saved previous window: {}", format_window_handle(*window)));
}

std::optional<ScreenPoint> FocusTracker::get_cursor_position()
{
    auto point = m_windows->cursor_position();
    if (!point) {
        hostra::log_out("[TextInject] Failed to get cursor position");
        return std::nullopt;
    }
    hostra::log_out(fmt::format("[TextInject] Cursor position: ({}, {})", point->x, point->y));
    return point;
}

void FocusTracker::restore_saved_window()
{
    std::optional<WindowHandle> saved;
    {
        std::lock_guard lock(m_previous_window_mutex);
        saved = m_previous_window;
    }
    // The pauses and the activation run with no lock held: activating takes the window
    // system's own lock.
    if (!saved) {
        hostra::log_out("[TextInject] Warning: No previous window saved");
        return;
    }
    m_sleeper->sleep_for(50ms);
    if (!m_windows->activate(*saved)) {
        hostra::log_out("[TextInject] Warning: Failed to restore window focus");
        return;
    }
    hostra::log_out(fmt::format("[TextInject] Restored focus to window: {}", format_window_handle(*saved)));
    m_sleeper->sleep_for(100ms);
}

} // namespace tide::text_inject
