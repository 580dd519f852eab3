#pragma once

#include "text_inject/keyboard.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tide::text_inject {

// A press or release of one character or one virtual key, for desktops whose synthetic
// input takes whole characters rather than UTF-16 code units.
struct KeyAction {
    enum class Kind { Press, Release };
    Kind kind = Kind::Press;
    // Set for Unicode events; otherwise virtual_key names the key.
    char32_t character = 0;
    std::uint16_t virtual_key = 0;
    // How many of the input events this action stands for: 2 when a surrogate pair's two
    // presses (or releases) became one character.
    std::size_t event_count = 1;

    bool operator==(const KeyAction&) const = default;
};

// Reads a list of keyboard events as key actions. A high surrogate joins the next Unicode
// event of the same direction when that is a low surrogate, and the pair acts as the one
// character it encodes, at the low surrogate's place. A surrogate without its partner
// gives no action (it cannot be typed) and so counts as not sent.
std::vector<KeyAction> plan_key_actions(std::span<const KeyboardEvent> events);

} // namespace tide::text_inject
