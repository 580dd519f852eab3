// The product page as the build embedded it.
#include "hostra/asset_table.h"
#include "manifest/embedded_page.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

std::string text_of(const hostra::ServedAsset& asset) { return std::string(asset.bytes.begin(), asset.bytes.end()); }

// Returns the first group of the pattern, so the pattern needs one. Without a match it records a
// failure and returns an empty text; the table answers that with the shell, so the later
// comparison of keys fails as well.
std::string attribute(const std::string& html, const std::string& element_pattern)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(html, match, std::regex(element_pattern))) << element_pattern;
    return match.size() > 1 ? match[1].str() : "";
}

TEST(ProductPage, ShellLoadsItsScriptAndStylesheetFromTheTable)
{
    hostra::AssetTable table(tide_page_assets());
    auto shell = table.serve("/");
    ASSERT_TRUE(shell.ok());
    EXPECT_EQ(shell->key, "/index.html");
    EXPECT_EQ(shell->content_type, "text/html");
    std::string html = text_of(*shell);

    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\" />"), std::string::npos);
    EXPECT_NE(html.find("<title>Quillmarch Tide</title>"), std::string::npos);
    // The whitespace is part of the comparison, so the body must hold nothing but the empty root
    // element.
    EXPECT_NE(html.find("<body>\n    <div id=\"root\"></div>\n  </body>"), std::string::npos) << html;

    std::string script = attribute(html, R"re(<script type="module" crossorigin src="([^"]+)")re");
    std::string stylesheet = attribute(html, R"re(<link rel="stylesheet" crossorigin href="([^"]+)")re");
    std::string icon = attribute(html, R"re(<link rel="icon" type="image/svg\+xml" href="([^"]+)")re");
    // The paths are taken from the page itself and not written here, so the test still holds when
    // the build gives the files new names.
    for (const auto& [key, type] : {std::pair {script, "text/javascript"}, std::pair {stylesheet, "text/css"},
                                    std::pair {icon, "image/svg+xml"}}) {
        auto asset = table.serve(key);
        ASSERT_TRUE(asset.ok()) << key;
        // An unknown path is answered with the shell, so ok() alone would not prove that the file
        // is in the table; the equal key does.
        EXPECT_EQ(asset->key, key);
        EXPECT_EQ(asset->content_type, type);
        EXPECT_FALSE(asset->bytes.empty());
    }
    // No file has this name, so the shell comes back and the page can be opened at one of its own
    // paths.
    EXPECT_EQ(text_of(*table.serve("/settings")), html);
}

TEST(ProductPage, ScriptHashIsTheCspFormOfThePageScriptsDigest)
{
    hostra::AssetTable table(tide_page_assets());
    std::string html = text_of(*table.serve("/index.html"));
    auto script = table.serve(attribute(html, R"re(<script type="module" crossorigin src="([^"]+)")re"));
    ASSERT_TRUE(script.ok());

    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // The digest covers the unpacked bytes as the page receives them, not the Brotli data in the
    // table.
    g_checksum_update(checksum, script->bytes.data(), script->bytes.size());
    guint8 digest[32];
    // Goes in as the room in digest and comes back as the number of bytes written, 32 for SHA-256.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    // GLib allocates this text, so it is freed once expected holds a copy.
    gchar* base64 = g_base64_encode(digest, length);
    std::string expected = "'sha256-" + std::string(base64) + "'";
    g_free(base64);

    EXPECT_EQ(table.script_hash(), expected);
    // The 32 bytes of the digest make 44 characters of base64; with the 7 of "sha256-" and the two
    // quotes that is 53.
    EXPECT_EQ(table.script_hash().size(), 53u);
}

} // namespace
