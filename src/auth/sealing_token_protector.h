#pragma once

#include "auth/token_key.h"
#include "auth/token_protector.h"

#include <mutex>
#include <optional>

namespace tide::auth {

// Seals tokens with a key kept by a TokenKeySource (the user's keyring). The key is
// fetched once and then held for the run; the first seal creates and keeps one when
// none exists yet. Opening never creates a key: without one nothing can be opened.
class SealingTokenProtector final : public TokenProtector {
public:
    explicit SealingTokenProtector(TokenKeySource& keys) : m_keys(keys) { }

    hostra::Result<std::string> seal(std::string_view token) override;
    std::optional<std::string> open(std::string_view sealed) override;

private:
    hostra::Result<TokenKey> key_for_sealing();

    TokenKeySource& m_keys;
    std::mutex m_mutex;
    std::optional<TokenKey> m_key;
    // Set when the key source could not be reached while opening, so that reading
    // several tokens in a row waits for an unreachable keyring once, not once per token.
    // The next seal, which the user asked for, tries again.
    bool m_open_gave_up = false;
};

} // namespace tide::auth
