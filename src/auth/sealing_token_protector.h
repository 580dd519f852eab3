#pragma once

#include "auth/file_token_key_source.h"
#include "auth/token_key.h"
#include "auth/token_protector.h"

#include <memory>
#include <mutex>
#include <optional>

namespace tide::auth {

// Seals tokens with a key kept by the user's keyring, or, where no keyring answers,
// by a key file of the program's own in the auth file's folder ("token-key.json").
//
// The keyring comes first: its key, found or created once, is then held for the run.
// When it does not answer, the key file is used (created on the first seal) and a line
// says so, once a run; each later operation asks the keyring again, and a keyring that
// answers takes the file's key over, so that what was sealed with it still opens, and
// the file goes. Opening tries every key within reach and never creates one.
class SealingTokenProtector final : public TokenProtector {
public:
    explicit SealingTokenProtector(TokenKeySource& keyring) : m_keyring(keyring) { }

    void begin_operation(const std::filesystem::path& folder) override;
    hostra::Result<std::string> seal(std::string_view token) override;
    std::optional<std::string> open(std::string_view sealed) override;

    static constexpr const char* kKeyFileName = "token-key.json";

private:
    hostra::Result<TokenKey> sealing_key();
    hostra::Result<TokenKey> keyring_sealing_key();
    hostra::Result<TokenKey> file_sealing_key();
    std::optional<TokenKey> file_key();

    TokenKeySource& m_keyring;
    std::mutex m_mutex;
    std::optional<TokenKey> m_keyring_key;
    std::optional<TokenKey> m_file_key;
    std::unique_ptr<FileTokenKeySource> m_key_file;
    // Set when the keyring failed during the current operation: it is not asked again
    // until the next one.
    std::optional<std::string> m_keyring_failure;
    bool m_told_about_key_file = false;
};

} // namespace tide::auth
