#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tide::text_inject {

// The Unicode scalar values of UTF-8 text. Each ill-formed sequence becomes one U+FFFD
// (the maximal-subpart rule), so outside text never stops the caller.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view characters);
std::string encode_utf8(char32_t character);

// The number of characters (scalar values) of UTF-8 text.
std::size_t count_characters(std::string_view text);

// Unicode's White_Space property.
bool is_white_space(char32_t character);
// True when nothing is left after removing leading and trailing white space.
bool is_blank(std::string_view text);

// The text without C0 control characters other than tab and line feed (a backspace
// would delete, an escape would start a terminal sequence), and how many were dropped.
struct WithoutControls {
    std::string text;
    std::size_t dropped = 0;
};
WithoutControls without_control_characters(std::string_view text);

// The UTF-16 code units of one character: one unit, or a high and a low surrogate.
struct Utf16Units {
    std::uint16_t units[2] = {0, 0};
    std::size_t count = 0;
};
Utf16Units utf16_units(char32_t character);

inline bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
char32_t combine_surrogates(std::uint16_t high, std::uint16_t low);

} // namespace tide::text_inject
