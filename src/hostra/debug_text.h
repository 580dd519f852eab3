#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostra {

// Text as a debug listing writes it: in double quotes, with a backslash before each
// double quote and backslash, and control, invisible and combining characters as
// escapes (\n, \t, \r, \0, \u{7f}), so a log line shows exactly which id was given.
std::string debug_quoted(std::string_view text);

// None, or Some("id") with the id quoted as above.
std::string debug_optional(const std::optional<std::string>& text);

// ["a", "b"]: each text quoted as above, separated by ", ".
std::string debug_list(std::span<const std::string> texts);

} // namespace hostra
