#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <string>

namespace tide::text_inject {

// The text-insertion and mouse-hook commands' bodies as the command dispatcher (and the
// tray) calls them; tests substitute fakes.
class TextCommands {
public:
    virtual ~TextCommands() = default;
    virtual hostra::Result<void> inject_text(const std::string& text, const std::string& method) = 0;
    virtual void save_focused_window() = 0;
    // [x, y] in physical pixels, or null when the position cannot be read.
    virtual hostra::Json get_cursor_position() = 0;
    virtual void start_mouse_hook(hostra::AppHandle& app) = 0;
    virtual void stop_mouse_hook() = 0;
};

} // namespace tide::text_inject
