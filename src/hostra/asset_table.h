#pragma once

#include "hostra/result.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostra {

// One file of the page as the build embedded it: Brotli-compressed, keyed by its path
// from the page's root ("/index.html", "/assets/index-….js").
struct EmbeddedAsset {
    std::string_view key;
    std::span<const unsigned char> compressed;
    std::size_t plain_size;
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> entries;
    // CSP source expression ('sha256-…') of the page script. Kept with the table for a
    // policy to use.
    std::string_view script_hash;
    // The addresses besides its own that the page's build connects to (its backend's
    // HTTP and WebSocket origins), as CSP source expressions separated by spaces.
    std::string_view connect_sources;
};

struct ServedAsset {
    std::string key;
    std::string content_type;
    std::vector<unsigned char> bytes;
};

class AssetTable {
public:
    explicit AssetTable(EmbeddedAssets assets) : m_assets(assets) { }

    const EmbeddedAsset* find(std::string_view key) const;
    // What a request for this path gets. Every path resolves: an unknown one falls back
    // to the page shell, so the page never sees a missing file.
    Result<ServedAsset> serve(std::string_view path) const;
    std::string_view script_hash() const { return m_assets.script_hash; }
    std::span<const EmbeddedAsset> entries() const { return m_assets.entries; }

private:
    const EmbeddedAsset* resolve(std::string_view path) const;

    EmbeddedAssets m_assets;
};

std::string_view content_type_for(std::string_view key);
Result<std::vector<unsigned char>> decompress(const EmbeddedAsset& asset);

} // namespace hostra
