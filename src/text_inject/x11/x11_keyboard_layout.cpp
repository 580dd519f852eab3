/*
 * Takes a snapshot of the server's keymap and answers lookups from it without asking the server
 * again. Reading fetches the active group, the locked modifiers and the map, then works out once
 * which character each key gives alone and with Shift. Character lookups use that index and so
 * hold for the group and locks of that moment, while the keysym lookups walk the raw map across
 * groups. A layout change after reading isn't seen until a new snapshot is read.
 */
#include "text_inject/x11/x11_keyboard_layout.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace tide::text_inject::x11 {

KeyboardLayout::KeyboardLayout(XkbDescPtr description, unsigned int group, unsigned int locked_modifiers)
    : m_description(description)
    , m_group(group)
    , m_locked_modifiers(locked_modifiers)
{
}

std::optional<KeyboardLayout> KeyboardLayout::read(Display* display, std::span<const KeyCode> excluded_keycodes)
{
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    XkbDescPtr description = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!description)
        return std::nullopt;
    // Only locked modifiers are taken, not held ones: the index describes the keyboard once held
    // modifiers are released. The layout owns the description from here on.
    KeyboardLayout layout(description, state.group, state.locked_mods);
    layout.index_characters(excluded_keycodes);
    return layout;
}

void KeyboardLayout::index_characters(std::span<const KeyCode> excluded_keycodes)
{
    XkbDescPtr xkb = m_description.get();
    // Unshifted keys first, so a character on two keys goes by the simpler stroke.
    for (bool with_shift : {false, true}) {
        unsigned int modifiers = m_locked_modifiers | (with_shift ? ShiftMask : 0);
        // The group goes into bits 13 and 14 above the modifier bits: Shift (1) in group 1 gives
        // 0x2001.
        unsigned int state = XkbBuildCoreState(modifiers, m_group);
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
            if (std::find(excluded_keycodes.begin(), excluded_keycodes.end(), keycode) != excluded_keycodes.end())
                continue;
            unsigned int consumed = 0;
            KeySym keysym = NoSymbol;
            if (!XkbTranslateKeyCode(xkb, KeyCode(keycode), state, &consumed, &keysym) || keysym == NoSymbol)
                continue;
            if (IsKeypadKey(keysym))
                continue;
            // A locked Caps Lock that the key's type does not use itself makes the
            // receiving client upper-case the symbol.
            if ((modifiers & LockMask) && !(consumed & LockMask)) {
                // With Caps Lock on, a key that yields a without consuming Lock is indexed under
                // A.
                KeySym lower = NoSymbol, upper = NoSymbol;
                XConvertCase(keysym, &lower, &upper);
                keysym = upper;
            }
            char32_t character = xkb_keysym_to_utf32(xkb_keysym_t(keysym));
            // Keysyms such as arrows give 0 and are left out. try_emplace keeps the first key
            // found, which is what makes the unshifted pass win.
            if (character != 0)
                m_characters.try_emplace(character, KeyStroke {KeyCode(keycode), with_shift});
        }
    }
}

std::optional<KeyStroke> KeyboardLayout::find_character(char32_t character) const
{
    auto found = m_characters.find(character);
    if (found == m_characters.end())
        return std::nullopt;
    return found->second;
}

std::optional<KeyCode> KeyboardLayout::find_keysym(KeySym keysym) const
{
    XkbDescPtr xkb = m_description.get();
    constexpr int levels_searched = 4;
    // Level is the outer loop, so a first-level match on a high keycode beats a second-level match
    // on a low one. The caller gets only the keycode, not the level or group it was found in.
    for (int level = 0; level < levels_searched; ++level) {
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
            int groups = XkbKeyNumGroups(xkb, keycode);
            for (int group = 0; group < groups; ++group) {
                if (level < XkbKeyGroupWidth(xkb, keycode, group)
                    && XkbKeySymEntry(xkb, keycode, level, group) == keysym)
                    return KeyCode(keycode);
            }
        }
    }
    return std::nullopt;
}

std::optional<unsigned int> KeyboardLayout::group_giving(KeyCode keycode, KeySym keysym) const
{
    XkbDescPtr xkb = m_description.get();
    unsigned int groups = XkbKeyNumGroups(xkb, keycode);
    auto gives = [&](unsigned int group) {
        // The bounds come first because a key may have fewer groups than the layout: with one
        // group on the key and group 1 active, this is false before the map is read.
        return group < groups && XkbKeyGroupWidth(xkb, keycode, group) > 0
            && XkbKeySymEntry(xkb, keycode, 0, group) == keysym;
    };
    // No group is answered both when the active one already fits and when none does; either way
    // there's nothing to switch to. With v in group 0, м in group 1 and group 1 active, the answer
    // is 0.
    if (gives(m_group))
        return std::nullopt;
    for (unsigned int group = 0; group < groups; ++group) {
        if (gives(group))
            return group;
    }
    return std::nullopt;
}

std::vector<KeyCode> KeyboardLayout::unused_keycodes() const
{
    XkbDescPtr xkb = m_description.get();
    std::vector<KeyCode> keycodes;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        if (XkbKeyNumGroups(xkb, keycode) == 0)
            keycodes.push_back(KeyCode(keycode));
    }
    return keycodes;
}

bool KeyboardLayout::is_lock_key(KeyCode keycode) const
{
    XkbDescPtr xkb = m_description.get();
    // A key without groups has no symbol entry of its own to read.
    if (XkbKeyNumGroups(xkb, keycode) == 0)
        return false;
    KeySym keysym = XkbKeySymEntry(xkb, keycode, 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

} // namespace tide::text_inject::x11
