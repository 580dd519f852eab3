#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tide {

// How login links and command lines appear in log lines: never with a token in them.

// What replaces a token value in a log line.
inline constexpr std::string_view k_token_mask = "***";

// The text with the value of every `access_token` and `refresh_token` parameter (after
// its "=", up to the next "&" or "#" or the end) replaced by k_token_mask. A parameter
// starts the text or follows "?", "&" or "#"; its name counts after percent-decoding,
// as the page reads it.
std::string mask_token_values(std::string_view text);

// A text in double quotes with `"` and `\` escaped as `\"` and `\\`, \t \r \n \0 as
// such, and control, format, separator (other than the space) and unassigned
// characters and combining marks as \u{hex}. Bytes that are not UTF-8 read as U+FFFD.
std::string debug_quoted(std::string_view text);

// ["a", "b"]: each text debug-quoted, separated by ", ".
std::string debug_list(std::span<const std::string> texts);

// The same list with each text masked first: the form of every logged link list.
std::string masked_debug_list(std::span<const std::string> texts);

} // namespace tide
