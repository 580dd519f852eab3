#pragma once

#include "hostra/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tide::auth {

// Turns a token into text that only the same user on the same machine can turn back,
// and back again. The store never writes a token that did not pass through seal().
class TokenProtector {
public:
    virtual ~TokenProtector() = default;
    // The session store starts reading or writing the auth file, which lies in `folder`.
    // Called before the seal() and open() calls of that one operation, so that a slow
    // or absent keyring is asked once per operation, not once per token.
    virtual void begin_operation(const std::filesystem::path& folder) = 0;
    // The protected text (never the token itself), or why the token cannot be protected
    // now. Error texts never contain the token.
    virtual hostra::Result<std::string> seal(std::string_view token) = 0;
    // The token, or nothing when the text cannot be opened: sealed with another key,
    // damaged, or the key is out of reach.
    virtual std::optional<std::string> open(std::string_view sealed) = 0;
};

} // namespace tide::auth
