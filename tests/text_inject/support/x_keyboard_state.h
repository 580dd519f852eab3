#pragma once

#include <X11/Xlib.h>

namespace tide::testing {

// What the X server reports of the keyboard, read on a connection of the test's own.
bool key_held(KeySym keysym);
// True when some keycode of the current mapping carries the keysym.
bool keymap_has_keysym(KeySym keysym);

} // namespace tide::testing
