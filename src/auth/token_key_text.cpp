/*
 * Converts a token key to and from base64 text with GLib, wiping GLib's buffers before they are
 * freed.
 */
#include "auth/token_key_text.h"

#include <glib.h>

#include <cstring>

namespace tide::auth {

std::optional<TokenKey> token_key_from_text(const char* text)
{
    gsize size = 0;
    guchar* raw = g_base64_decode(text, &size);
    std::optional<TokenKey> key;
    // Checked before the copy because memcpy writes into an array of exactly this size; any other
    // length leaves the key absent.
    if (raw && size == TokenKey::kSize) {
        key.emplace();
        std::memcpy(key->bytes.data(), raw, size);
    }
    if (raw) {
        explicit_bzero(raw, size);
        g_free(raw);
    }
    return key;
}

std::string token_key_as_text(const TokenKey& key)
{
    gchar* encoded = g_base64_encode(key.bytes.data(), key.bytes.size());
    std::string text(encoded);
    explicit_bzero(encoded, std::strlen(encoded));
    g_free(encoded);
    return text;
}

} // namespace tide::auth
