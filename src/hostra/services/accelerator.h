#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hostra {

enum class ModifierKey : unsigned {
    Shift = 1u << 0,
    Control = 1u << 1,
    Alt = 1u << 2,
    Super = 1u << 3,
};

// A key combination written as modifiers and one key joined by "+", as the page sends
// it: "Super+Alt+V", "Ctrl+Shift+V", "Ctrl+`". Words are case-insensitive.
struct Accelerator {
    unsigned modifiers = 0; // ModifierKey bits
    // The key in one spelling whatever the input used: a letter in upper case, a digit or
    // punctuation character ("`", "-"), or a named key ("Space", "F5", "PageUp").
    std::string key;

    bool has(ModifierKey modifier) const { return modifiers & unsigned(modifier); }
    // "Ctrl+Alt+Shift+Super+Key" with only the modifiers held.
    std::string canonical_text() const;
    // The same for every spelling of the same combination.
    std::uint32_t id() const;
    bool operator==(const Accelerator&) const = default;
};

Result<Accelerator> parse_accelerator(std::string_view text);

} // namespace hostra
