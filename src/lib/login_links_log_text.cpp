/*
 * Masks token values in text meant for the log. mask_token_values walks the text once, and at each
 * place where a parameter can start it compares the decoded name with the known token names;
 * masked_debug_list does this for each entry of a list.
 */
#include "lib/login_links_log_text.h"

#include "hostra/debug_text.h"

#include <array>
#include <vector>

namespace tide {

namespace {

constexpr std::array<std::string_view, 2> k_token_parameters {"access_token", "refresh_token"};

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. With them, "%5F" gives 5 *
        // 16 + 15 = 95, the underscore, so "access%5Ftoken" is recognised too.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// URL parsers drop every tab and line break before they split a URL, so the page reads
// "access\t_token" as "access_token".
std::string without_tabs_and_line_breaks(std::string_view text)
{
    std::string kept;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            kept += c;
    return kept;
}

bool is_token_parameter(std::string_view name)
{
    // Tabs and line breaks go first, so an escape split by one, such as "%5", tab, "F", is whole
    // again when it is decoded.
    const auto decoded = percent_decoded(without_tabs_and_line_breaks(name));
    for (auto parameter : k_token_parameters)
        if (decoded == parameter)
            return true;
    return false;
}

bool starts_parameter(char c) { return c == '?' || c == '&' || c == '#'; }

} // namespace

std::string mask_token_values(std::string_view text)
{
    std::string masked;
    masked.reserve(text.size());
    bool at_parameter_start = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (at_parameter_start) {
            // The name must end at "=" to count. In "?access_token=ab&x=1" it runs from index 1 to
            // the "=" at 13, the value ends at the "&" at 16, and the result is
            // "?access_token=***&x=1".
            const auto name_end = text.find_first_of("=&#?", i);
            if (name_end != std::string_view::npos && text[name_end] == '='
                && is_token_parameter(text.substr(i, name_end - i))) {
                masked.append(text.substr(i, name_end + 1 - i));
                masked.append(k_token_mask);
                const auto value_end = text.find_first_of("&#", name_end + 1);
                i = value_end == std::string_view::npos ? text.size() : value_end;
                // i now stands on the "&" or "#" after the value, or at the end. The next pass
                // copies that separator and thereby opens the next parameter.
                at_parameter_start = false;
                continue;
            }
        }
        masked += text[i];
        at_parameter_start = starts_parameter(text[i]);
        ++i;
    }
    return masked;
}

std::string masked_debug_list(std::span<const std::string> texts)
{
    std::vector<std::string> masked;
    masked.reserve(texts.size());
    for (const auto& text : texts)
        masked.push_back(mask_token_values(text));
    return hostra::debug_list(masked);
}

} // namespace tide
