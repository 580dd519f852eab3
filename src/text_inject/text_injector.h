#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard_text.h"
#include "text_inject/desktop.h"
#include "text_inject/focus_tracker.h"
#include "text_inject/insertion_outcome.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tide::text_inject {

// Puts dictated text into the application the user works in: by Unicode keystrokes or
// by a clipboard paste with the gesture that application understands, into the window
// saved at the dictation's start (or where the focus is, when the caller asks for that),
// with the user's clipboard (every form of it, and PRIMARY when the paste used it) put
// back once the target has fetched the text, while the clipboard still holds it. Text
// never goes into another window in place of the saved one, nor into no window at all:
// then, and when a target never fetches a paste, the text is left on the clipboard for
// the user. Called on the main thread: a paste and the focus restore run there; the keys
// of a typed text go out on a thread of their own, so the main loop keeps answering (the
// tray, the hotkey) however long the text.
class TextInjector {
public:
    // Called once per insertion with its result: at once for a paste or a refusal, from
    // the typing thread when typing ends.
    using InsertionDone = std::function<void(hostra::Result<InsertionOutcome>)>;

    TextInjector(Desktop desktop, FocusTracker& focus);
    // Stops a typing still going at the next character and waits for its thread.
    ~TextInjector();

    // `restore_focus` false: insert where the focus is now (the user moved it on purpose).
    void inject_text(std::string_view text, std::string_view method, bool restore_focus, InsertionDone done);

    // At quit: a restore still waiting happens now, and what this program then holds on
    // the clipboard goes to the desktop's clipboard manager.
    void hand_over_clipboard();

    // How long the insertion waits for the target to fetch a paste before it answers
    // that the paste is not confirmed; a fetch usually comes within milliseconds.
    static constexpr std::chrono::milliseconds confirm_wait {1000};

private:
    // The user's selections waiting to go back. Shared with the restore, which runs on
    // the timer's thread.
    struct PendingRestore {
        std::mutex mutex;
        std::optional<ClipboardBackup> clipboard;
        std::optional<ClipboardBackup> primary;
        // The last paste: its window and when its keys went out.
        WindowHandle target = 0;
        std::chrono::steady_clock::time_point pasted_at;
    };

    // The window the text is for; none when the text must not go in (the saved window
    // cannot come back, or no window has the focus), with the reason.
    struct Target {
        std::optional<WindowHandle> window;
        std::string_view refusal;
    };

    Target bring_back_target(bool restore_focus);
    void inject_text_by_typing(std::string_view text, bool restore_focus, InsertionDone done);
    hostra::Result<InsertionOutcome> inject_text_by_clipboard(std::string_view text, bool restore_focus);
    void type_characters(std::stop_token stop, std::u32string characters, InsertionDone done);
    hostra::Result<InsertionOutcome> leave_on_clipboard(std::string_view text, std::string_view reason);
    ClipboardBackup backup_unless_restore_pending(Selection selection);
    void restore_clipboard_later(ClipboardBackup clipboard, std::optional<ClipboardBackup> primary,
                                 WindowHandle target);
    void forget_pending_restore();
    static void look_at_restore(Desktop desktop, std::shared_ptr<PendingRestore> pending);

    Desktop m_desktop;
    FocusTracker& m_focus;
    std::shared_ptr<PendingRestore> m_pending = std::make_shared<PendingRestore>();
    // True from a typing's start until just before its result is given.
    std::atomic<bool> m_typing {false};
    std::jthread m_typist;
};

} // namespace tide::text_inject
