#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tide::text_inject {

// Flags of a keyboard event, with the values the Windows input API gives them; the
// injection code is written in that vocabulary and each desktop backend maps it.
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x2;
inline constexpr std::uint32_t KEYEVENTF_UNICODE = 0x4;

// Virtual-key codes the injection code sends.
inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_INSERT = 0x2D;
inline constexpr std::uint16_t VK_V = 0x56;

// One synthetic key press or release. With KEYEVENTF_UNICODE, `scan` carries one UTF-16
// code unit and `virtual_key` is 0; otherwise `virtual_key` names the key.
struct KeyboardEvent {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;

    bool operator==(const KeyboardEvent&) const = default;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Sends the events, in order, to whatever window has the keyboard focus and answers
    // how many of them were inserted into the input stream (0 when none could be).
    virtual std::size_t send_input(std::span<const KeyboardEvent> events) = 0;
    // True when the key combination (the presses among the events) is taken as a global
    // shortcut, by this program or another: pressed, it would reach that program rather
    // than the focused window.
    virtual bool is_global_shortcut(std::span<const KeyboardEvent> combination) = 0;
    // From now on, notes every key press that none of the sent events made: the user's
    // own (a key of their keyboard, or a program pressing keys for them). Presses before
    // are forgotten, repeats of a held key are not presses.
    virtual void watch_user_keys() = 0;
    // True once such a press came since the watch began.
    virtual bool user_pressed_a_key() = 0;
};

} // namespace tide::text_inject
