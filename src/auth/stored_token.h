#pragma once

#include "auth/token_protector.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tide::auth {

// How a token is kept in the auth file: a JSON string of this marker followed by the
// protected text. Tokens are JWTs or opaque ids and never start with it, so a string
// without the marker is a token written before tokens were protected.
inline constexpr std::string_view kSealedTokenMarker = "tide-sealed:v1:";

hostra::Result<hostra::Json> stored_token_value(std::string_view token, TokenProtector& protector);

bool is_sealed_token_value(const hostra::Json& value);

// The token a stored value holds: the opened form of a sealed value, or a plain string
// as it is. Anything else, or a sealed value that cannot be opened, is no token.
std::optional<std::string> token_from_stored_value(const std::optional<hostra::Json>& value,
                                                   TokenProtector& protector);

} // namespace tide::auth
