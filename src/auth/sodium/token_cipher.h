#pragma once

#include "auth/token_key.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tide::auth {

// Authenticated encryption of short texts (XChaCha20-Poly1305 with a random nonce per
// text), encoded as URL-safe base64 so it fits in a JSON string.

hostra::Result<TokenKey> generate_token_key();

hostra::Result<std::string> seal_text(const TokenKey& key, std::string_view text);

// The text, or nothing when `sealed` was not made with this key or was changed.
std::optional<std::string> open_text(const TokenKey& key, std::string_view sealed);

} // namespace tide::auth
