#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace tide::text_inject::x11 {

// A key and whether Shift must be down with it.
struct KeyStroke {
    KeyCode keycode = 0;
    bool with_shift = false;
};

// The keyboard layout as the server has it at one moment: its active group and locked
// modifiers (Caps Lock, Num Lock) included, so that a key found here gives the same
// character in the window that receives it.
class KeyboardLayout {
public:
    // None when the server has no keyboard extension.
    static std::optional<KeyboardLayout> read(Display* display, std::span<const KeyCode> excluded_keycodes);

    // The key that types the character with the modifiers now locked, pressed alone or
    // with Shift; keypad keys are left out (they depend on Num Lock).
    std::optional<KeyStroke> find_character(char32_t character) const;
    // A key that carries the keysym in any group or level, the first level preferred.
    std::optional<KeyCode> find_keysym(KeySym keysym) const;
    // Keycodes that carry no symbol at all.
    std::vector<KeyCode> unused_keycodes() const;
    // Keys whose press toggles a lock (Caps Lock, Num Lock...).
    bool is_lock_key(KeyCode keycode) const;
    bool caps_lock_on() const { return m_locked_modifiers & LockMask; }
    unsigned int group() const { return m_group; }
    // The group whose first level gives the keysym on the key, when the active group's
    // does not (a Cyrillic group gives м where a Latin one gives v): an application that
    // reads a shortcut by its keysym needs the key sent in that group.
    std::optional<unsigned int> group_giving(KeyCode keycode, KeySym keysym) const;

private:
    struct FreeKeyboard {
        void operator()(XkbDescPtr description) const { XkbFreeKeyboard(description, 0, True); }
    };

    KeyboardLayout(XkbDescPtr description, unsigned int group, unsigned int locked_modifiers);
    void index_characters(std::span<const KeyCode> excluded_keycodes);

    std::unique_ptr<XkbDescRec, FreeKeyboard> m_description;
    unsigned int m_group = 0;
    unsigned int m_locked_modifiers = 0;
    std::unordered_map<char32_t, KeyStroke> m_characters;
};

} // namespace tide::text_inject::x11
