#pragma once

#include "text_inject/x11/x11_keyboard_layout.h"

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

namespace tide::text_inject::x11 {

// Keycodes the layout leaves unused, lent for the moment to characters the layout does
// not have. Each time a mapping changes every client reloads the keymap, and does so
// when it gets round to it: a keycode changed again before a slow client has read its
// key event would give that client the newer character. So every unused keycode is a
// slot, the least recently used one is taken, a slot is not changed again within a
// second of its last use, and the layout's own mapping is put back only once typing has
// paused.
class SpareKeycodes {
public:
    // Takes the layout's unused keycodes, once; later calls keep the first set.
    void adopt(const KeyboardLayout& layout);
    const std::vector<KeyCode>& keycodes() const { return m_keycodes; }

    // Maps the character's keysym on a slot, on both levels (the lower- and upper-case
    // symbols for a character with case) and answers the stroke that types it; none when
    // the layout has no unused keycode.
    std::optional<KeyStroke> acquire(Display* display, KeySym keysym, bool caps_lock_on);

    bool any_mapped() const;
    // Puts the unused keycodes back as the layout had them.
    void restore(Display* display);

private:
    struct Slot {
        KeyCode keycode = 0;
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        std::chrono::steady_clock::time_point last_used;
    };

    bool m_adopted = false;
    std::vector<KeyCode> m_keycodes;
    std::vector<Slot> m_slots;
};

} // namespace tide::text_inject::x11
