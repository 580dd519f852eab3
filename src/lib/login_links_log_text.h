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
// starts the text or follows "?", "&" or "#"; its name counts as the page reads it:
// without tabs and line breaks, then percent-decoded.
std::string mask_token_values(std::string_view text);

// The same list with each text masked first: the form of every logged link list.
std::string masked_debug_list(std::span<const std::string> texts);

} // namespace tide
