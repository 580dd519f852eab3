#pragma once

#include "hostra/services/clipboard_reader.h"
#include "text_inject/text_command_bodies.h"

#include <memory>

namespace tide {

// The text-insertion and mouse-hook command bodies on this desktop (X11). Every instance
// shares one process-wide set of services, so the window saved by one is the window
// another pastes into.
std::unique_ptr<text_inject::TextCommands> make_text_commands();

// The clipboard text for the page's reply context, read within a bound.
std::unique_ptr<hostra::ClipboardReader> make_reply_context_reader();

} // namespace tide
