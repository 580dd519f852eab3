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
    std::optional<std::string> warning;
    {
        // Held across the pauses too; the save, its only other user, runs on this
        // same thread, so nothing waits on it.
        std::lock_guard lock(m_previous_window_mutex);
        if (m_previous_window) {
            m_sleeper->sleep_for(50ms);
            if (m_windows->activate(*m_previous_window)) {
                hostra::log_out(
                    fmt::format("[TextInject] Restored focus to window: {}", format_window_handle(*m_previous_window)));
                m_sleeper->sleep_for(100ms);
            } else {
                warning = "Failed to restore window focus";
            }
        } else {
            warning = "No previous window saved";
        }
    }
    if (warning)
        hostra::log_out(fmt::format("[TextInject] Warning: {}", *warning));
}

} // namespace tide::text_inject
