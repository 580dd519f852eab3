/*
 * Checks how hostra::AssetTable finds, unpacks and labels embedded files. The fixture compresses
 * small texts with Brotli into parallel vectors and builds a fresh table from them for each
 * lookup, so a test can add or damage entries first and then ask for a path. The expected texts
 * join key, content type and plain bytes, which checks all three in one comparison.
 */
#include "hostra/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small table built the way the build embeds the page: Brotli, keyed by path.
class AssetTableTest : public ::testing::Test {
protected:
    void add(std::string key, std::string plain)
    {
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
        // Brotli reads size as the room in the buffer and writes back the number of bytes it used.
        size_t size = out.size();
        // On failure the assertion leaves add() before anything is pushed, so the three vectors
        // keep the same length.
        ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                          reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
        out.resize(size);
        m_keys.push_back(std::move(key));
        m_data.push_back(std::move(out));
        m_plain_sizes.push_back(plain.size());
    }

    hostra::AssetTable table()
    {
        // Starting from empty keeps a second call from listing entries twice, and lets it pick up
        // changes made to m_data in between.
        m_entries.clear();
        for (size_t i = 0; i < m_keys.size(); ++i)
            m_entries.push_back({m_keys[i], m_data[i], m_plain_sizes[i]});
        return hostra::AssetTable({m_entries, "'sha256-x'", ""});
    }

    std::string served(std::string_view path)
    {
        // The table is a temporary that is gone after this statement, so the asset read below must
        // not depend on the table object itself.
        auto asset = table().serve(path);
        EXPECT_TRUE(asset.ok()) << path;
        return asset->key + " " + asset->content_type + " " + std::string(asset->bytes.begin(), asset->bytes.end());
    }

    std::vector<std::string> m_keys;
    std::vector<std::vector<unsigned char>> m_data;
    std::vector<size_t> m_plain_sizes;
    std::vector<hostra::EmbeddedAsset> m_entries;
};

TEST_F(AssetTableTest, ResolvesPathsWithTheShellAsLastResort)
{
    add("/index.html", "<!doctype html>shell");
    add("/assets/index-1.js", "console.log(1)");
    add("/assets/index-1.css", "body{}");
    add("/about.html", "about page");
    add("/docs/index.html", "docs index");
    add("/logo.svg", "<svg/>");

    struct Case {
        const char* path;
        const char* expected;
    };
    // A page name may leave out its ending: /about finds /about.html and /docs finds
    // /docs/index.html. What matches no key gets the shell, even a missing script, which is then
    // answered as text/html and not as an error.
    const Case cases[] = {
        {"", "/index.html text/html <!doctype html>shell"},
        {"/", "/index.html text/html <!doctype html>shell"},
        {"/index.html", "/index.html text/html <!doctype html>shell"},
        {"//index.html", "/index.html text/html <!doctype html>shell"},
        {"/assets/index-1.js", "/assets/index-1.js text/javascript console.log(1)"},
        {"assets/index-1.css", "/assets/index-1.css text/css body{}"},
        {"/logo.svg", "/logo.svg image/svg+xml <svg/>"},
        {"/about", "/about.html text/html about page"},
        {"/docs", "/docs/index.html text/html docs index"},
        {"/settings", "/index.html text/html <!doctype html>shell"},
        {"/assets/missing.js", "/index.html text/html <!doctype html>shell"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(served(c.path), c.expected) << c.path;
}

TEST_F(AssetTableTest, DamagedEntryIsAnErrorNotGarbage)
{
    add("/index.html", "shell");
    // The first byte is changed and the second half dropped, while the recorded plain size stays
    // at the 5 bytes of "shell".
    m_data[0][0] ^= 0xff;
    m_data[0].resize(m_data[0].size() / 2);
    auto asset = table().serve("/");
    ASSERT_FALSE(asset.ok());
    EXPECT_EQ(asset.error(), "embedded asset /index.html is damaged");
}

TEST_F(AssetTableTest, TableWithoutShellFailsClearly)
{
    // The path matches no key, and the entry that would serve as fallback is not there either.
    add("/app.js", "x");
    EXPECT_EQ(table().serve("/nothing").error(), "the page shell is missing from the asset table");
}

} // namespace
