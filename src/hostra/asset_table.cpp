/*
 * Turns a request path into a decompressed body with its content type. serve() has resolve() pick
 * an entry by trying several keys through find(), then unpacks it with decompress(). Nothing is
 * cached, so each request decodes its asset again, and the table holds only views of data that
 * must outlive it.
 */
#include "hostra/asset_table.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <array>
#include <string>

namespace hostra {

namespace {

constexpr std::string_view page_shell = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

const EmbeddedAsset* AssetTable::find(std::string_view key) const
{
    for (const auto& asset : m_assets.entries) {
        if (asset.key == key)
            return &asset;
    }
    return nullptr;
}

const EmbeddedAsset* AssetTable::resolve(std::string_view path) const
{
    // Both "//a.js" and "a.js" end up as "/a.js": all leading slashes go here and one is put back
    // below.
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        return find(page_shell);

    // For "/settings" the keys tried are "/settings", "/settings.html" and "/settings/index.html",
    // and the first hit wins.
    std::string key = "/" + std::string(path);
    if (auto* asset = find(key))
        return asset;
    if (auto* asset = find(key + ".html"))
        return asset;
    if (auto* asset = find(key + "/index.html"))
        return asset;
    return find(page_shell);
}

Result<ServedAsset> AssetTable::serve(std::string_view path) const
{
    const EmbeddedAsset* asset = resolve(path);
    // Null only when the shell itself is absent, since resolve() ends with it.
    if (!asset)
        return make_error("the page shell is missing from the asset table");
    auto bytes = HOSTRA_TRY(decompress(*asset));
    // The type follows the key that was found, so an unknown "/x.png" answered with the shell goes
    // out as text/html.
    return ServedAsset{std::string(asset->key), std::string(content_type_for(asset->key)), std::move(bytes)};
}

std::string_view content_type_for(std::string_view key)
{
    struct Kind {
        std::string_view extension;
        std::string_view content_type;
    };
    // Module scripts are MIME-checked by the web view: they must be served as scripts.
    static constexpr std::array kinds = {
        Kind{".html", "text/html"},        Kind{".js", "text/javascript"},  Kind{".mjs", "text/javascript"},
        Kind{".css", "text/css"},          Kind{".svg", "image/svg+xml"},   Kind{".png", "image/png"},
        Kind{".ico", "image/x-icon"},      Kind{".json", "application/json"}, Kind{".woff2", "font/woff2"},
        Kind{".txt", "text/plain"},
    };
    for (const auto& kind : kinds) {
        if (ends_with(key, kind.extension))
            return kind.content_type;
    }
    return "application/octet-stream";
}

Result<std::vector<unsigned char>> decompress(const EmbeddedAsset& asset)
{
    std::vector<unsigned char> plain(asset.plain_size);
    // In: the buffer's capacity; out: the bytes written. A stream longer than plain_size fails to
    // decode, and a shorter one is caught by the size comparison.
    size_t decoded_size = plain.size();
    auto outcome = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size, plain.data());
    if (outcome != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size)
        return make_error(fmt::format("embedded asset {} is damaged", asset.key));
    return plain;
}

} // namespace hostra
