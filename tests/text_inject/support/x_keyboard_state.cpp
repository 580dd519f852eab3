/*
 * Queries the X server over a short-lived connection for each call, and answers false when no
 * connection can be made.
 */
#include "text_inject/support/x_keyboard_state.h"

namespace tide::testing {

bool key_held(KeySym keysym)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    KeyCode keycode = XKeysymToKeycode(display, keysym);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    // One bit per keycode: 38 is bit 6 of byte 4. Keycode 0 means the keysym is on no key.
    return keycode && (keys[keycode / 8] & (1 << (keycode % 8)));
}

bool keymap_has_keysym(KeySym keysym)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int min_keycode = 0, max_keycode = 0, per_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    KeySym* symbols = XGetKeyboardMapping(display, KeyCode(min_keycode), max_keycode - min_keycode + 1, &per_keycode);
    bool found = false;
    // The table holds per_keycode keysyms for each keycode, so shifted symbols are searched too.
    for (int i = 0; symbols && i < (max_keycode - min_keycode + 1) * per_keycode; ++i)
        found = found || symbols[i] == keysym;
    if (symbols)
        XFree(symbols);
    XCloseDisplay(display);
    return found;
}

} // namespace tide::testing
