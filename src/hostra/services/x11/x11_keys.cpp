/*
 * Turns a parsed accelerator into the keycode and modifier bits that an X key grab takes. The key
 * goes from its name to a keysym and from there to a keycode of the current keyboard, while Alt
 * and Super take their bits from the server's modifier map. That map has to be read first, because
 * its masks are an argument of the translation. Nothing is cached here, so a caller that keeps the
 * masks must read them again when the mapping changes.
 */
#include "hostra/services/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace hostra {

namespace {

constexpr std::array<std::pair<std::string_view, KeySym>, 15> k_named_keys {{
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
}};

KeySym keysym_for(const std::string& key)
{
    // Printable ASCII keysyms equal their character codes; letters sit on their keys in
    // lower case.
    if (key.size() == 1) {
        const unsigned char c = key[0];
        return (c >= 'A' && c <= 'Z') ? KeySym(c - 'A' + 'a') : KeySym(c);
    }
    if (key == "PrintScreen")
        return XK_Print;
    // A lone "F" was handled above as a letter. "F5" gives XK_F1 + 5 - 1, which is XK_F5, as the
    // function keysyms are consecutive. Digits must follow the F, since std::stoi throws on other
    // text.
    if (key.size() > 1 && key[0] == 'F')
        return XK_F1 + std::stoi(key.substr(1)) - 1;
    for (const auto& [name, keysym] : k_named_keys)
        if (name == key)
            return keysym;
    return NoSymbol;
}

} // namespace

X11ModifierMasks read_modifier_masks(Display* display)
{
    X11ModifierMasks masks;
    std::unique_ptr<XModifierKeymap, decltype(&XFreeModifiermap)> map(XGetModifierMapping(display), XFreeModifiermap);
    if (!map)
        return masks;
    // The masks start with usable defaults, so a value alone can't tell whether a key was found;
    // these flags make the first match win.
    bool alt_found = false;
    bool super_found = false;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            // The map is eight rows of max_keypermod keycodes, padded with zeros. The row number
            // is the bit number: row 3 gives 1 << 3, which is Mod1Mask.
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (!keycode)
                continue;
            const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
            const unsigned mask = 1u << modifier;
            if (keysym == XK_Num_Lock)
                masks.num_lock = mask;
            else if (!alt_found && (keysym == XK_Alt_L || keysym == XK_Alt_R)) {
                masks.alt = mask;
                alt_found = true;
            } else if (!super_found && (keysym == XK_Super_L || keysym == XK_Super_R)) {
                masks.super = mask;
                super_found = true;
            }
        }
    }
    return masks;
}

Result<X11KeyCombination> key_combination_for(Display* display, const Accelerator& accelerator,
                                              const X11ModifierMasks& masks)
{
    const KeySym keysym = keysym_for(accelerator.key);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode)
        return make_error(fmt::format("The key \"{}\" is not on the keyboard", accelerator.key));

    // Caps Lock and Num Lock stay out of the result: grabbing adds them as variants, and the press
    // handler strips them before it compares.
    X11KeyCombination combination {keycode, 0};
    if (accelerator.has(ModifierKey::Shift))
        combination.modifiers |= ShiftMask;
    if (accelerator.has(ModifierKey::Control))
        combination.modifiers |= ControlMask;
    if (accelerator.has(ModifierKey::Alt))
        combination.modifiers |= masks.alt;
    if (accelerator.has(ModifierKey::Super))
        combination.modifiers |= masks.super;
    return combination;
}

} // namespace hostra
