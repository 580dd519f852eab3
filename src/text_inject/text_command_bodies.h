#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"
#include "text_inject/insertion_outcome.h"

#include <functional>
#include <string>

namespace tide::text_inject {

// The text-insertion and mouse-hook commands' bodies as the command dispatcher (and the
// tray) calls them; tests substitute fakes.
class TextCommands {
public:
    virtual ~TextCommands() = default;
    // Called once, on the main thread, with an insertion's result.
    using InsertionDone = std::function<void(hostra::Result<InsertionOutcome>)>;
    // `restore_focus` false inserts where the focus is now instead of the saved window.
    // A failure's text says why the text did not go in; it then waits on the clipboard
    // when the failure is not the clipboard's own. A typed text is answered when its last
    // key went out, with the main loop running meanwhile.
    virtual void inject_text(const std::string& text, const std::string& method, bool restore_focus,
                             InsertionDone done) = 0;
    // At quit: what this program holds on the clipboard goes to the clipboard manager.
    virtual void hand_over_clipboard() = 0;
    virtual void save_focused_window() = 0;
    // True from a dictation's start to its stop, while the page watches clicks anywhere.
    virtual bool dictation_in_progress() = 0;
    // [x, y] in physical pixels, or null when the position cannot be read.
    virtual hostra::Json get_cursor_position() = 0;
    virtual void start_mouse_hook(hostra::AppHandle& app) = 0;
    virtual void stop_mouse_hook() = 0;
};

} // namespace tide::text_inject
