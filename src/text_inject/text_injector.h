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

// Puts dictated text into the application the user works in: by Unicode keystrokes or
// by a clipboard paste with the gesture that application understands, into the window
// saved at the dictation's start (or where the focus is, when the caller asks for that),
// with the user's clipboard (every form of it, and PRIMARY when the paste used it) put
// back 2 s after the last paste. Text never goes into
// another window in place of the saved one: when that window cannot be brought back the
// text is left on the clipboard for the user. Runs on the main thread and blocks it
// meanwhile.
class TextInjector {
public:
    TextInjector(Desktop desktop, FocusTracker& focus);

    // `restore_focus` false: insert where the focus is now (the user moved it on purpose).
    hostra::Result<void> inject_text(std::string_view text, std::string_view method, bool restore_focus = true);
    hostra::Result<void> inject_text_by_typing(std::string_view text, bool restore_focus = true);
    hostra::Result<void> inject_text_by_clipboard(std::string_view text, bool restore_focus = true);

    static constexpr std::chrono::milliseconds restore_delay {2000};

private:
    // The user's selections waiting to go back. Shared with the restore, which runs on
    // the timer's thread.
    struct PendingRestore {
        std::mutex mutex;
        std::optional<ClipboardBackup> clipboard;
        std::optional<ClipboardBackup> primary;
    };

    // The window the text is for, when the focus restore allows inserting at all.
    struct Target {
        bool may_insert = true;
        std::optional<WindowHandle> window;
    };

    Target bring_back_target(bool restore_focus);
    hostra::Result<void> leave_on_clipboard(std::string_view text, std::string_view reason);
    ClipboardBackup backup_unless_restore_pending(Selection selection);
    void restore_clipboard_later(ClipboardBackup clipboard, std::optional<ClipboardBackup> primary);
    void forget_pending_restore();

    Desktop m_desktop;
    FocusTracker& m_focus;
    std::shared_ptr<PendingRestore> m_pending = std::make_shared<PendingRestore>();
};

} // namespace tide::text_inject
