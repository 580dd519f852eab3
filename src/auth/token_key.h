#pragma once

#include "hostra/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string.h>

namespace tide::auth {

// The secret the tokens are sealed with. Wiped from memory when it goes.
struct TokenKey {
    static constexpr std::size_t kSize = 32;
    std::array<std::uint8_t, kSize> bytes {};

    TokenKey() = default;
    TokenKey(const TokenKey&) = default;
    TokenKey& operator=(const TokenKey&) = default;
    ~TokenKey() { explicit_bzero(bytes.data(), bytes.size()); }
};

// Where the key lives between runs: the user's keyring, or a fake in tests.
class TokenKeySource {
public:
    virtual ~TokenKeySource() = default;
    // The kept key; nothing when none was kept yet (or what is kept is no key). An error
    // when the place it is kept in cannot be reached.
    virtual hostra::Result<std::optional<TokenKey>> find_key() = 0;
    // Keeps the key, replacing any earlier one.
    virtual hostra::Result<void> store_key(const TokenKey& key) = 0;
};

} // namespace tide::auth
