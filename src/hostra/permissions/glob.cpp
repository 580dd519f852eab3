#include "hostra/permissions/glob.h"

#include <cstddef>

namespace hostra {

namespace {

// Matches one pattern element at pattern[pos] against ch. Returns the position after
// the element, or npos when it does not match. "*" is handled by the caller.
std::size_t match_one(std::string_view pattern, std::size_t pos, char ch)
{
    constexpr auto no_match = std::string_view::npos;
    if (pattern[pos] == '?')
        return pos + 1;
    if (pattern[pos] == '[') {
        std::size_t cursor = pos + 1;
        const bool negated = cursor < pattern.size() && pattern[cursor] == '!';
        if (negated)
            ++cursor;
        // A "]" right after the opening bracket belongs to the set.
        const std::size_t close = pattern.find(']', cursor + 1);
        if (close != std::string_view::npos) {
            bool in_set = false;
            for (std::size_t i = cursor; i < close; ++i) {
                if (i + 2 < close && pattern[i + 1] == '-') {
                    in_set = in_set || (pattern[i] <= ch && ch <= pattern[i + 2]);
                    i += 2;
                } else {
                    in_set = in_set || pattern[i] == ch;
                }
            }
            return in_set != negated ? close + 1 : no_match;
        }
        // Unclosed: a plain "[".
    }
    return pattern[pos] == ch ? pos + 1 : no_match;
}

} // namespace

bool glob_matches(std::string_view pattern, std::string_view text)
{
    constexpr auto none = std::string_view::npos;
    std::size_t p = 0;
    std::size_t t = 0;
    // Where to resume after the most recent "*": it then swallows one more character.
    std::size_t star_pattern = none;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_pattern = ++p;
            star_text = t;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t next = match_one(pattern, p, text[t]);
            if (next != none) {
                p = next;
                ++t;
                continue;
            }
        }
        if (star_pattern == none)
            return false;
        p = star_pattern;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace hostra
