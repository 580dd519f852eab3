/*
 * Turns shortcut text into a set of modifier bits plus one key name, and turns that pair back into
 * text and a number. parse_accelerator splits the text at "+", looks up every word but the last as
 * a modifier and the last as a key, and stops at the first word it cannot place. Both lookups
 * ignore case and map several words to one result. The canonical text is rebuilt from the bits in
 * a fixed order and the id is a hash of it, so spellings that parse alike share both.
 */
#include "hostra/services/accelerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace hostra {

namespace {

struct Spelling {
    std::string_view word; // lower case
    std::string_view key;
};

constexpr std::array<std::pair<std::string_view, ModifierKey>, 14> k_modifier_words {{
    {"shift", ModifierKey::Shift},
    {"ctrl", ModifierKey::Control},
    {"control", ModifierKey::Control},
    // "Command" is Control outside macOS, so shortcuts written for both work here.
    {"cmdorctrl", ModifierKey::Control},
    {"cmdorcontrol", ModifierKey::Control},
    {"commandorctrl", ModifierKey::Control},
    {"commandorcontrol", ModifierKey::Control},
    {"alt", ModifierKey::Alt},
    {"option", ModifierKey::Alt},
    {"super", ModifierKey::Super},
    {"meta", ModifierKey::Super},
    {"cmd", ModifierKey::Super},
    {"command", ModifierKey::Super},
    {"win", ModifierKey::Super},
}};

// The words must stay in lower case, because key_for lowers its input before comparing. The names
// on the right become part of the canonical text, so changing one also changes the id of its
// shortcuts.
constexpr std::array<Spelling, 36> k_key_words {{
    {"backquote", "`"},     {"backtick", "`"},       {"grave", "`"},         {"minus", "-"},
    {"equal", "="},         {"bracketleft", "["},    {"bracketright", "]"},  {"backslash", "\\"},
    {"semicolon", ";"},     {"quote", "'"},          {"comma", ","},         {"period", "."},
    {"slash", "/"},         {"space", "Space"},      {"enter", "Enter"},     {"return", "Enter"},
    {"tab", "Tab"},         {"escape", "Escape"},    {"esc", "Escape"},      {"backspace", "Backspace"},
    {"delete", "Delete"},   {"del", "Delete"},       {"insert", "Insert"},   {"home", "Home"},
    {"end", "End"},         {"pageup", "PageUp"},    {"pagedown", "PageDown"}, {"up", "Up"},
    {"arrowup", "Up"},      {"down", "Down"},        {"arrowdown", "Down"},  {"left", "Left"},
    {"arrowleft", "Left"},  {"right", "Right"},      {"arrowright", "Right"}, {"printscreen", "PrintScreen"},
}};

// Characters that stand for themselves as keys. A "+" cannot reach this lookup from
// parse_accelerator, which splits the text there.
constexpr std::string_view k_punctuation_keys = "`-=[]\\;',./";

std::string lower(std::string_view text)
{
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold for non-ASCII bytes.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<ModifierKey> modifier_for(std::string_view word)
{
    const auto lowered = lower(word);
    for (const auto& [spelling, modifier] : k_modifier_words)
        if (spelling == lowered)
            return modifier;
    return std::nullopt;
}

// Tries the forms from narrow to general: a single character, the page's event names, function
// keys, then the word table. A single character is decided in the first branch, so a one-letter
// word in the table would not be found.
std::optional<std::string> key_for(std::string_view word)
{
    if (word.size() == 1) {
        const auto c = static_cast<unsigned char>(word[0]);
        if (std::isalnum(c))
            return std::string(1, char(std::toupper(c)));
        if (k_punctuation_keys.find(char(c)) != std::string_view::npos)
            return std::string(word);
        return std::nullopt;
    }
    const auto lowered = lower(word);
    // The names of the page's keyboard events: "KeyV", "Digit1".
    if (lowered.size() == 4 && lowered.starts_with("key") && std::isalpha(static_cast<unsigned char>(lowered[3])))
        return std::string(1, char(std::toupper(static_cast<unsigned char>(lowered[3]))));
    if (lowered.size() == 6 && lowered.starts_with("digit") && std::isdigit(static_cast<unsigned char>(lowered[5])))
        return std::string(1, lowered[5]);
    // At most two digits follow the "f", so std::stoi cannot overflow. "f5" gives "F5"; "f05"
    // fails on its leading zero and "f25" on the range, and both then find no match in the table
    // either.
    if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f') {
        const auto digits = lowered.substr(1);
        if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })
            && digits[0] != '0') {
            const int number = std::stoi(digits);
            if (number >= 1 && number <= 24)
                return fmt::format("F{}", number);
        }
    }
    for (const auto& spelling : k_key_words)
        if (spelling.word == lowered)
            return std::string(spelling.key);
    return std::nullopt;
}

} // namespace

std::string Accelerator::canonical_text() const
{
    std::string text;
    constexpr std::array<std::pair<ModifierKey, std::string_view>, 4> order {{
        {ModifierKey::Control, "Ctrl"},
        {ModifierKey::Alt, "Alt"},
        {ModifierKey::Shift, "Shift"},
        {ModifierKey::Super, "Super"},
    }};
    // Walking this list instead of the input order is what makes "shift+control+v" come out as
    // "Ctrl+Shift+V".
    for (const auto& [modifier, word] : order) {
        if (has(modifier)) {
            text += word;
            text += '+';
        }
    }
    return text + key;
}

std::uint32_t Accelerator::id() const
{
    // FNV-1a of the canonical text: stable across runs and spellings.
    std::uint32_t hash = 2166136261u;
    // The multiplication is meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
    for (unsigned char c : canonical_text()) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

Result<Accelerator> parse_accelerator(std::string_view text)
{
    const auto fail = [&](std::string_view reason) {
        return make_error(fmt::format("Invalid shortcut \"{}\": {}", text, reason));
    };

    std::vector<std::string_view> words;
    // At least one word is pushed even for empty text, so words.back() below is valid. Empty
    // pieces are kept for the checks that follow: "Ctrl++" becomes "Ctrl", "" and "", and is
    // refused at the second word.
    for (std::size_t start = 0;;) {
        const auto plus = text.find('+', start);
        words.push_back(trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }

    Accelerator accelerator;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].empty())
            return fail("a modifier is missing before a \"+\"");
        auto modifier = modifier_for(words[i]);
        if (!modifier)
            return fail(fmt::format("\"{}\" is not a modifier (Ctrl, Alt, Shift or Super)", words[i]));
        // The test is on the bit, not the word, so "Ctrl+Control+V" is refused at "Control".
        if (accelerator.has(*modifier))
            return fail(fmt::format("\"{}\" is given twice", words[i]));
        accelerator.modifiers |= unsigned(*modifier);
    }

    const auto key_word = words.back();
    if (key_word.empty())
        return fail("the key is missing");
    // key_for would refuse these words too; asking here first gives "Ctrl+Shift" a message that
    // says what is wrong with it.
    if (modifier_for(key_word))
        return fail(fmt::format("\"{}\" is a modifier; the last word must be a key", key_word));
    auto key = key_for(key_word);
    if (!key)
        return fail(fmt::format("unknown key \"{}\"", key_word));
    accelerator.key = std::move(*key);
    return accelerator;
}

} // namespace hostra
