/*
 * Converts text between UTF-8, Unicode scalar values and UTF-16 units, and measures or filters it.
 * Counting and the blank test go through the decoder, so each ill-formed sequence counts as one
 * visible replacement character. The control filter works on raw bytes instead and leaves
 * ill-formed input as it was. No state is kept between calls.
 */
#include "text_inject/unicode_text.h"

#include <algorithm>

namespace tide::text_inject {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

} // namespace

std::u32string decode_utf8(std::string_view text)
{
    std::u32string characters;
    // Each character takes at least one byte, so the byte count is an upper bound.
    characters.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            characters.push_back(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, which rules out overlong
        // forms, surrogates and values past U+10FFFF.
        std::size_t length = 0;
        char32_t value = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or F5 to FF cannot start a sequence; each one is
            // replaced singly.
            characters.push_back(replacement_character);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        for (; taken < length && i + taken < text.size(); ++taken) {
            auto byte = static_cast<unsigned char>(text[i + taken]);
            // The offending byte is not consumed, as it may start the next character: E2 82 41
            // gives one U+FFFD, then 'A'.
            if (byte < low || byte > high)
                break;
            // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
            low = 0x80;
            high = 0xBF;
            // Six bits come in per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
            value = (value << 6) | (byte & 0x3F);
        }
        characters.push_back(taken == length ? value : replacement_character);
        i += taken;
    }
    return characters;
}

// Expects a scalar value and does not check it: a surrogate would come out as three ill-formed
// bytes.
std::string encode_utf8(char32_t character)
{
    std::string bytes;
    if (character < 0x80) {
        bytes.push_back(char(character));
    } else if (character < 0x800) {
        bytes.push_back(char(0xC0 | (character >> 6)));
        bytes.push_back(char(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        bytes.push_back(char(0xE0 | (character >> 12)));
        bytes.push_back(char(0x80 | ((character >> 6) & 0x3F)));
        bytes.push_back(char(0x80 | (character & 0x3F)));
    } else {
        bytes.push_back(char(0xF0 | (character >> 18)));
        bytes.push_back(char(0x80 | ((character >> 12) & 0x3F)));
        bytes.push_back(char(0x80 | ((character >> 6) & 0x3F)));
        bytes.push_back(char(0x80 | (character & 0x3F)));
    }
    return bytes;
}

std::string encode_utf8(std::u32string_view characters)
{
    std::string bytes;
    bytes.reserve(characters.size());
    for (char32_t character : characters)
        bytes += encode_utf8(character);
    return bytes;
}

std::size_t count_characters(std::string_view text) { return decode_utf8(text).size(); }

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool is_blank(std::string_view text)
{
    auto characters = decode_utf8(text);
    // Empty text is blank too, since all_of holds for an empty range.
    return std::all_of(characters.begin(), characters.end(), is_white_space);
}

Utf16Units utf16_units(char32_t character)
{
    if (character < 0x10000)
        return {{std::uint16_t(character), 0}, 1};
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    char32_t offset = character - 0x10000;
    return {{std::uint16_t(0xD800 + (offset >> 10)), std::uint16_t(0xDC00 + (offset & 0x3FF))}, 2};
}

// Inverse of the two-unit case above. The units must be a high and a low surrogate in that order;
// nothing here checks them.
char32_t combine_surrogates(std::uint16_t high, std::uint16_t low)
{
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

WithoutControls without_control_characters(std::string_view text)
{
    // C0 controls are single bytes in UTF-8 and never part of a longer sequence.
    WithoutControls result;
    result.text.reserve(text.size());
    for (char byte : text) {
        auto unit = static_cast<unsigned char>(byte);
        // Carriage return is dropped as well, so CRLF becomes a lone line feed, while DEL (0x7F)
        // passes.
        if (unit < 0x20 && unit != '\t' && unit != '\n') {
            ++result.dropped;
            continue;
        }
        result.text.push_back(byte);
    }
    return result;
}

} // namespace tide::text_inject
