/*
 * Chooses the key that seals and opens tokens and holds the keys it has found in memory.
 * begin_operation comes first: it sets the key file's folder and clears the remembered keyring
 * failure. seal then goes from the held key to the keyring and last to the file, while open tries
 * the keys it can find. The public operations lock m_mutex and the private helpers rely on that
 * lock; as the mutex is not recursive, they must not take it again.
 */
#include "auth/sealing_token_protector.h"

#include "auth/sodium/token_cipher.h"
#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::auth {

void SealingTokenProtector::begin_operation(const std::filesystem::path& folder)
{
    std::lock_guard lock(m_mutex);
    m_keyring_failure.reset();
    auto file = folder / kKeyFileName;
    // For an unchanged folder the source is kept, along with its note of damage and the key
    // already read; for another folder both would be stale.
    if (!m_key_file || m_key_file->file() != file) {
        m_key_file = std::make_unique<FileTokenKeySource>(file);
        m_file_key.reset();
    }
}

std::optional<TokenKey> SealingTokenProtector::file_key()
{
    if (!m_file_key && m_key_file) {
        // A failed read and a missing key both leave m_file_key empty, so the next call reads the
        // file again.
        if (auto found = m_key_file->find_key(); found && *found)
            m_file_key = **found;
    }
    return m_file_key;
}

hostra::Result<TokenKey> SealingTokenProtector::keyring_sealing_key()
{
    auto found = HOSTRA_TRY(m_keyring.find_key());
    if (found) {
        m_keyring_key = *found;
        return *m_keyring_key;
    }
    // The keyring keeps no key yet. The key file's key, if there is one, moves into it:
    // the tokens sealed with it keep opening, and the file is no longer needed.
    auto from_file = file_key();
    TokenKey key = from_file ? *from_file : HOSTRA_TRY(generate_token_key());
    // The keyring must accept the key before the file is removed; the other way round, a failed
    // store could lose the only lasting copy.
    HOSTRA_TRY(m_keyring.store_key(key));
    m_keyring_key = key;
    if (from_file && m_key_file && m_key_file->remove())
        m_file_key.reset();
    return key;
}

hostra::Result<TokenKey> SealingTokenProtector::file_sealing_key()
{
    // Reached from sealing_key only after a keyring failure, so m_keyring_failure holds a text
    // here.
    if (!m_key_file)
        return hostra::make_error(*m_keyring_failure);
    if (!file_key()) {
        TokenKey key = HOSTRA_TRY(generate_token_key());
        if (auto stored = m_key_file->store_key(key); !stored)
            return hostra::make_error(fmt::format("{}; {}", *m_keyring_failure, stored.error()));
        // Held only once the file has it: a token sealed with an unsaved key could not be opened
        // in a later run.
        m_file_key = key;
    }
    if (!m_told_about_key_file) {
        m_told_about_key_file = true;
        hostra::log_err(fmt::format("[Auth] No keyring answers ({}); the tokens are sealed with a key kept in {}",
                                    *m_keyring_failure, m_key_file->file().string()));
    }
    return *m_file_key;
}

hostra::Result<TokenKey> SealingTokenProtector::sealing_key()
{
    if (m_keyring_key)
        return *m_keyring_key;
    if (!m_keyring_failure) {
        auto key = keyring_sealing_key();
        if (key)
            return key;
        // Remembered so that further seals and opens in this operation do not sit through the
        // keyring's time limit again.
        m_keyring_failure = key.error();
    }
    return file_sealing_key();
}

hostra::Result<std::string> SealingTokenProtector::seal(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    auto key = HOSTRA_TRY(sealing_key());
    return seal_text(key, token);
}

std::optional<std::string> SealingTokenProtector::open(std::string_view sealed)
{
    std::lock_guard lock(m_mutex);
    // An answer without a key sets neither member, so the next open asks the keyring again.
    if (!m_keyring_key && !m_keyring_failure) {
        auto found = m_keyring.find_key();
        if (!found)
            m_keyring_failure = found.error();
        else if (*found)
            m_keyring_key = **found;
    }
    // The file's key is tried even when a keyring key is held, since a token may have been sealed
    // while the keyring did not answer.
    for (const auto& key : {m_keyring_key, file_key()}) {
        if (!key)
            continue;
        if (auto token = open_text(*key, sealed))
            return token;
    }
    return std::nullopt;
}

} // namespace tide::auth
