#pragma once

#include "text_inject/x11/x11_keyboard_layout.h"

#include <X11/Xlib.h>

#include <bitset>
#include <optional>
#include <vector>

namespace tide::text_inject::x11 {

// Modifier keys the user still holds (typically the hotkey's Super, Alt, Ctrl or Shift)
// would turn a synthetic letter into a shortcut. They are released before synthetic
// keys go out and pressed again afterwards, but only while the user still holds them:
// pressing back a key the user let go meanwhile would leave it stuck down.
class HeldModifiers {
public:
    // Releases every held modifier key not released already; lock keys stay alone.
    void release(Display* display, const KeyboardLayout& layout);
    bool any_released() const { return !m_released.empty(); }
    // Presses back the released keys that are still held; answers the keys it pressed.
    std::vector<KeyCode> restore(Display* display);

private:
    enum class Holder {
        // A physical keyboard, whose own key state tells whether it is still down.
        PhysicalKeyboard,
        // Another synthetic source, or nobody could tell: assumed still down.
        Other,
    };
    struct ReleasedKey {
        KeyCode keycode = 0;
        Holder holder = Holder::Other;
    };

    std::vector<ReleasedKey> m_released;
};

// The keys held down on the physical keyboards attached to the pointer-and-keyboard
// pair, synthetic devices left out; none when the server cannot tell.
std::optional<std::bitset<256>> keys_held_on_physical_keyboards(Display* display);

} // namespace tide::text_inject::x11
