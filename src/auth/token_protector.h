#pragma once

#include "hostra/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tide::auth {

// Turns a token into text that only the same user on the same machine can turn back,
// and back again. The store never writes a token that did not pass through seal().
class TokenProtector {
public:
    virtual ~TokenProtector() = default;
    // The protected text (never the token itself), or why the token cannot be protected
    // now. Error texts never contain the token.
    virtual hostra::Result<std::string> seal(std::string_view token) = 0;
    // The token, or nothing when the text cannot be opened: sealed with another key,
    // damaged, or the key is out of reach.
    virtual std::optional<std::string> open(std::string_view sealed) = 0;
};

} // namespace tide::auth
