#pragma once

#include "text_inject/keyboard.h"
#include "text_inject/window_system.h"

#include <optional>
#include <span>
#include <string_view>

namespace tide::text_inject {

// The key combination that makes an application paste. Ctrl+V means "paste" to most
// applications, but a terminal passes Ctrl+V on to the program running in it as a
// control character, so terminals bind paste elsewhere.
enum class PasteGesture {
    CtrlV,
    CtrlShiftV,
    // xterm and the rxvt family paste the PRIMARY selection with it, not CLIPBOARD, and
    // so do the other terminals.
    ShiftInsert,
};

// The gesture the window understands, from its window class (instance or class name,
// compared without regard to case); Shift+Insert for a terminal not in the table (a
// class or instance name with "term" or "console" in it); Ctrl+V for every other
// window and for a window whose class cannot be read.
PasteGesture paste_gesture_for(const std::optional<WindowClass>& window_class);

// The key presses and releases of the gesture, modifiers first down and last up.
std::span<const KeyboardEvent> paste_key_events(PasteGesture gesture);

// True when the gesture pastes the PRIMARY selection, which must then hold the text too.
bool pastes_primary_selection(PasteGesture gesture);

// "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert", for the log.
std::string_view gesture_name(PasteGesture gesture);

} // namespace tide::text_inject
