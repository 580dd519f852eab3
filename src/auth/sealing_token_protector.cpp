#include "auth/sealing_token_protector.h"

#include "auth/sodium/token_cipher.h"
#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::auth {

hostra::Result<TokenKey> SealingTokenProtector::key_for_sealing()
{
    if (m_key)
        return *m_key;
    auto found = HOSTRA_TRY(m_keys.find_key());
    if (found) {
        m_key = *found;
        return *m_key;
    }
    auto key = HOSTRA_TRY(generate_token_key());
    HOSTRA_TRY(m_keys.store_key(key));
    m_key = key;
    return key;
}

hostra::Result<std::string> SealingTokenProtector::seal(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    m_open_gave_up = false;
    auto key = HOSTRA_TRY(key_for_sealing());
    return seal_text(key, token);
}

std::optional<std::string> SealingTokenProtector::open(std::string_view sealed)
{
    std::lock_guard lock(m_mutex);
    if (!m_key) {
        if (m_open_gave_up)
            return std::nullopt;
        auto found = m_keys.find_key();
        if (!found) {
            m_open_gave_up = true;
            hostra::log_err(fmt::format("[Auth] Stored tokens cannot be opened: {}", found.error()));
            return std::nullopt;
        }
        if (!*found)
            return std::nullopt;
        m_key = **found;
    }
    return open_text(*m_key, sealed);
}

} // namespace tide::auth
