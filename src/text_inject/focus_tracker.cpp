/*
 * Keeps one window handle from a save to the insertion that needs it. A save overwrites the
 * handle; a restore copies it, pauses, activates the window and pauses again before answering.
 * Restoring does not clear the handle, so later restores go to the same window until another save
 * replaces it. The mutex guards that handle alone, and calls into the window system run outside
 * it.
 */
#include "text_inject/focus_tracker.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::text_inject {

using namespace std::chrono_literals;

std::string format_window_handle(WindowHandle window) { return fmt::format("0x{:x}", window); }

FocusTracker::FocusTracker(std::shared_ptr<WindowSystem> windows, std::shared_ptr<hostra::Sleeper> sleeper)
    : m_windows(std::move(windows))
    , m_sleeper(std::move(sleeper))
{
}

void FocusTracker::save_focused_window()
{
    auto window = m_windows->foreground_window();
    if (!window)
        return;
    // Our overlay has the focus when the tray stops a dictation, say: the text must not
    // go back into it.
    if (m_windows->is_own_window(*window)) {
        hostra::log_out(fmt::format("[TextInject] Not saving own window: {}", format_window_handle(*window)));
        return;
    }
    std::lock_guard lock(m_previous_window_mutex);
    m_previous_window = *window;
    hostra::log_out(fmt::format("[TextInject] Saved previous window: {}", format_window_handle(*window)));
}

std::optional<hostra::ScreenPoint> FocusTracker::get_cursor_position()
{
    auto point = m_windows->cursor_position();
    if (!point) {
        hostra::log_out("[TextInject] Failed to get cursor position");
        return std::nullopt;
    }
    hostra::log_out(fmt::format("[TextInject] Cursor position: ({}, {})", point->x, point->y));
    return point;
}

std::optional<WindowHandle> FocusTracker::saved_window()
{
    std::lock_guard lock(m_previous_window_mutex);
    return m_previous_window;
}

FocusRestore FocusTracker::restore_saved_window()
{
    // This copy fixes the target for the whole call: a save made during the pauses affects the
    // next restore, not this one.
    std::optional<WindowHandle> saved = saved_window();
    // The pauses and the activation run with no lock held: activating takes the window
    // system's own lock.
    if (!saved) {
        hostra::log_out("[TextInject] Warning: No previous window saved");
        return FocusRestore::NothingSaved;
    }
    m_sleeper->sleep_for(50ms);
    if (!m_windows->activate(*saved)) {
        hostra::log_out("[TextInject] Warning: Failed to restore window focus");
        return FocusRestore::Failed;
    }
    hostra::log_out(fmt::format("[TextInject] Restored focus to window: {}", format_window_handle(*saved)));
    // Restored is answered only after this second pause, so a successful restore asks for 150 ms
    // of sleep in all, a failed activation for 50.
    m_sleeper->sleep_for(100ms);
    return FocusRestore::Restored;
}

} // namespace tide::text_inject
