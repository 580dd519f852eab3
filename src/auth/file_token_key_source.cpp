#include "auth/file_token_key_source.h"

#include "hostra/kv_store_file.h"

#include <fmt/format.h>
#include <glib.h>

#include <cstring>

namespace tide::auth {

namespace {

constexpr const char* kKeyField = "key";

} // namespace

hostra::Result<std::optional<TokenKey>> FileTokenKeySource::find_key()
{
    auto contents = hostra::read_store_file(m_file);
    auto it = contents.object.find(kKeyField);
    if (it == contents.object.end() || !it->is_string())
        return std::optional<TokenKey>();
    gsize size = 0;
    guchar* raw = g_base64_decode(it->get_ref<const std::string&>().c_str(), &size);
    std::optional<TokenKey> key;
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

hostra::Result<void> FileTokenKeySource::store_key(const TokenKey& key)
{
    gchar* encoded = g_base64_encode(key.bytes.data(), key.bytes.size());
    std::string text = fmt::format("{{\"{}\":\"{}\"}}\n", kKeyField, encoded);
    explicit_bzero(encoded, std::strlen(encoded));
    g_free(encoded);
    auto written = hostra::replace_file_atomically(m_file, text);
    explicit_bzero(text.data(), text.size());
    return written;
}

hostra::Result<void> FileTokenKeySource::remove()
{
    std::error_code error;
    std::filesystem::remove(m_file, error);
    if (error)
        return hostra::make_error(fmt::format("failed to remove {}: {}", m_file.string(), error.message()));
    return {};
}

} // namespace tide::auth
