#pragma once

#include "hostra/result.h"
#include "text_inject/desktop.h"
#include "text_inject/focus_tracker.h"

#include <string_view>

namespace tide::text_inject {

// Puts dictated text into the application the user works in: by Unicode keystrokes into
// the focused window, or by a clipboard paste into the saved window with the user's
// clipboard text put back 2 s later. Runs on the main thread and blocks it meanwhile.
class TextInjector {
public:
    TextInjector(Desktop desktop, FocusTracker& focus);

    hostra::Result<void> inject_text(std::string_view text, std::string_view method);
    void inject_text_by_typing(std::string_view text);
    hostra::Result<void> inject_text_by_clipboard(std::string_view text);

private:
    Desktop m_desktop;
    FocusTracker& m_focus;
};

} // namespace tide::text_inject
