#pragma once

#include "auth/token_key.h"

#include <optional>
#include <string>

namespace tide::auth {

// A token key as text, for the places that keep it (the keyring, the key file):
// standard base64 of its bytes. Both sides wipe their copies of the secret.

// Nothing when the text is not base64 of exactly TokenKey::kSize bytes.
std::optional<TokenKey> token_key_from_text(const char* text);
// The caller wipes the result (explicit_bzero) once it is kept.
std::string token_key_as_text(const TokenKey& key);

} // namespace tide::auth
