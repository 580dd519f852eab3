#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard_text.h"
#include "text_inject/desktop.h"
#include "text_inject/focus_tracker.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tide::text_inject {

// Puts dictated text into the application the user works in: by Unicode keystrokes into
// the focused window, or by a clipboard paste into the saved window with the user's
// clipboard text put back 2 s after the last paste. Runs on the main thread and blocks
// it meanwhile.
class TextInjector {
public:
    TextInjector(Desktop desktop, FocusTracker& focus);

    hostra::Result<void> inject_text(std::string_view text, std::string_view method);
    void inject_text_by_typing(std::string_view text);
    hostra::Result<void> inject_text_by_clipboard(std::string_view text);

    static constexpr std::chrono::milliseconds restore_delay {2000};

private:
    // The user's text waiting to go back, with the dictated text that took its place.
    // Shared with the restore, which runs on the timer's thread.
    struct PendingRestore {
        std::mutex mutex;
        std::optional<ClipboardBackup> backup;
        std::string dictated;
    };

    ClipboardBackup backup_unless_restore_pending();
    void restore_clipboard_later(ClipboardBackup backup, std::string_view dictated);

    Desktop m_desktop;
    FocusTracker& m_focus;
    std::shared_ptr<PendingRestore> m_pending = std::make_shared<PendingRestore>();
};

} // namespace tide::text_inject
