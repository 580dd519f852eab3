#pragma once

#include "hostra/result.h"
#include "hostra/services/accelerator.h"

#include <X11/Xlib.h>

namespace hostra {

// Which X modifier bits stand for Alt, Super and Num Lock in the current keymap
// (usually Mod1, Mod4 and Mod2, but the user's layout decides).
struct X11ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = 0;
};

X11ModifierMasks read_modifier_masks(Display* display);

// The key grab for an accelerator: the keycode that carries its key and the modifier
// bits that must be held.
struct X11KeyCombination {
    KeyCode keycode = 0;
    unsigned modifiers = 0;
};

Result<X11KeyCombination> key_combination_for(Display* display, const Accelerator& accelerator,
                                              const X11ModifierMasks& masks);

} // namespace hostra
