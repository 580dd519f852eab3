#pragma once

#include "auth/token_key.h"

#include <filesystem>

namespace tide::auth {

// The token key kept in a file of its own (mode 0600), for desktops where no keyring
// answers. Weaker than a keyring, which keeps the key out of the user's files, but it
// keeps the tokens out of the auth file in the clear and lets the login survive.
class FileTokenKeySource final : public TokenKeySource {
public:
    explicit FileTokenKeySource(std::filesystem::path file) : m_file(std::move(file)) { }

    // Nothing when the file is missing or holds no key. A file that is there but holds no
    // readable key is noted as damaged (with a log line) and kept beside itself before
    // store_key replaces it: the tokens sealed with its key are lost without it.
    hostra::Result<std::optional<TokenKey>> find_key() override;
    hostra::Result<void> store_key(const TokenKey& key) override;
    // Once a keyring keeps the key, the file has no reason to exist.
    hostra::Result<void> remove();

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    // Why the file could not be used when it was last read, until it was kept aside.
    std::optional<std::string> m_damage;
};

} // namespace tide::auth
