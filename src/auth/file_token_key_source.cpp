/*
 * Reads, writes and deletes a token key held as one string field of a small JSON file. find_key
 * notes in m_damage why a present file gave no key, and store_key acts on that note, so an
 * unusable file is set aside only if find_key ran on the same object first.
 */
#include "auth/file_token_key_source.h"

#include "auth/token_key_text.h"
#include "hostra/kv_store_file.h"
#include "hostra/log.h"

#include <fmt/format.h>

#include <cstring>

namespace tide::auth {

namespace {

constexpr const char* kKeyField = "key";

} // namespace

hostra::Result<std::optional<TokenKey>> FileTokenKeySource::find_key()
{
    auto contents = hostra::read_store_file(m_file);
    m_damage = contents.damage;
    auto it = contents.object.find(kKeyField);
    std::optional<TokenKey> key;
    if (it != contents.object.end() && it->is_string()) {
        key = token_key_from_text(it->get_ref<const std::string&>().c_str());
        // Wipes the parsed text in place, so that freeing the JSON object does not leave this copy
        // of the key in memory.
        explicit_bzero(it->get_ref<std::string&>().data(), it->get_ref<std::string&>().size());
    }
    std::error_code error;
    // A missing file is normal and stays silent, while one that is there but gave no key, such as
    // an empty object, counts as damaged. With the error_code overload a failing check does not
    // throw and reads as absent.
    if (!key && !m_damage && std::filesystem::exists(m_file, error))
        m_damage = fmt::format("holds no readable \"{}\"", kKeyField);
    if (m_damage)
        hostra::log_err(fmt::format("[Auth] The token key file {} {}; it is kept aside before a new key replaces it",
                                    m_file.string(), *m_damage));
    return key;
}

hostra::Result<void> FileTokenKeySource::store_key(const TokenKey& key)
{
    if (m_damage) {
        // If the old file cannot be kept, this returns before anything is overwritten, and
        // m_damage stays set for the next attempt.
        auto kept = HOSTRA_TRY(hostra::keep_damaged_file(m_file));
        if (kept)
            hostra::log_err(fmt::format("[Auth] The unreadable token key file is kept as {}", kept->string()));
        m_damage.reset();
    }
    std::string encoded = token_key_as_text(key);
    std::string text = fmt::format("{{\"{}\":\"{}\"}}\n", kKeyField, encoded);
    auto written = hostra::replace_file_atomically(m_file, text);
    // Both copies are wiped whether or not the write succeeded, which is why its result is
    // returned only afterwards.
    explicit_bzero(encoded.data(), encoded.size());
    explicit_bzero(text.data(), text.size());
    return written;
}

hostra::Result<void> FileTokenKeySource::remove()
{
    std::error_code error;
    // A file that is already gone sets no error, so removing twice succeeds.
    std::filesystem::remove(m_file, error);
    if (error)
        return hostra::make_error(fmt::format("failed to remove {}: {}", m_file.string(), error.message()));
    return {};
}

} // namespace tide::auth
