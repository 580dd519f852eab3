#pragma once

#include "auth/token_key.h"

#include <chrono>
#include <string>

namespace tide::auth {

// The token key kept in the user's Secret Service keyring (GNOME Keyring, KWallet),
// stored under the schema "com.quillmarch.tide.TokenKey".
//
// A locked collection makes the keyring ask the user to unlock it, and the call waits
// for that answer. Every call is therefore bounded: after `bound` it is cancelled and
// fails, so the main thread that runs it never hangs on a prompt nobody answers.
class KeyringTokenKeySource final : public TokenKeySource {
public:
    // `key_name` tells this key apart from others of the schema.
    KeyringTokenKeySource(std::string key_name, std::chrono::milliseconds bound);

    hostra::Result<std::optional<TokenKey>> find_key() override;
    hostra::Result<void> store_key(const TokenKey& key) override;

private:
    std::string m_key_name;
    std::chrono::milliseconds m_bound;
};

} // namespace tide::auth
