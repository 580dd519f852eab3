#pragma once

#include "hostra/result.h"

#include <string>
#include <string_view>

namespace hostra {

struct AbsoluteUrl {
    std::string scheme; // always lower-case
    std::string text;   // the URL as the parser writes it back
};

// Reads an absolute URL (one with a scheme). Percent-escapes are kept as written, so a
// token in the query reaches its reader byte for byte.
Result<AbsoluteUrl> parse_absolute_url(std::string_view text);

} // namespace hostra
