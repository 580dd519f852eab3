/*
 * Checks the icon files in the source tree byte by byte, without an image library. Small readers
 * turn bytes into integers in either byte order, and png_header uses them to find the size and
 * pixel format of a PNG at any offset. The ICO and ICNS tests walk the table or chain of entries
 * in their container and hand each image offset to that same function. Sizes are asserted before
 * fixed positions are read, so a truncated file ends as a test failure.
 */
#include "manifest/app_manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tide::manifest {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path source_dir = TIDE_SOURCE_DIR;

// A file that cannot be opened yields an empty vector and no error, so callers notice it through
// their size or header checks. Binary mode matters on Windows, where text mode would translate
// line endings inside the image data.
Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Least significant byte first, as ICO stores its numbers. The loop starts at the last byte and
// shifts it upward, so the bytes 10 02 (hex) with width 2 give 0x0210. A width above 4 would push
// bits out of the result, and at() throws if the range leaves the data.
std::uint32_t read_le(const Bytes& data, std::size_t offset, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | data.at(offset + i);
    return value;
}

// Most significant byte first, as in PNG and ICNS. The bytes are widened to unsigned 32 bits
// before shifting, so a top byte of 128 or more does not end up in the sign bit of an int.
std::uint32_t read_be32(const Bytes& data, std::size_t offset)
{
    return (std::uint32_t{data.at(offset)} << 24) | (std::uint32_t{data.at(offset + 1)} << 16)
           | (std::uint32_t{data.at(offset + 2)} << 8) | data.at(offset + 3);
}

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// Reads the IHDR chunk that every PNG starts with.
std::optional<PngHeader> png_header(const Bytes& data, std::size_t offset = 0)
{
    static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes cover the 8-byte signature plus the whole first chunk: 4 for its length, 4 for its
    // type, 13 of data and 4 of checksum. Testing this first keeps the later reads within the
    // buffer.
    if (data.size() < offset + 33 || !std::equal(signature.begin(), signature.end(), data.begin() + offset))
        return std::nullopt;
    // The chunk type follows the 8-byte signature and the 4-byte length, hence position 12.
    if (std::string(data.begin() + offset + 12, data.begin() + offset + 16) != "IHDR")
        return std::nullopt;
    return PngHeader{read_be32(data, offset + 16), read_be32(data, offset + 20), data[offset + 24],
                     data[offset + 25]};
}

TEST(IconFiles, PackagingIconsExistAndPngsHaveTheirNamedSizes)
{
    for (const auto& icon : build_app_manifest().packaging.icons)
        EXPECT_TRUE(std::filesystem::is_regular_file(source_dir / icon)) << icon;

    // The @2x file is the double-density form of the 128 image, so it has to be 256 pixels wide
    // and high.
    const std::pair<const char*, std::uint32_t> pngs[] = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& [name, side] : pngs) {
        const auto header = png_header(read_file(source_dir / name));
        ASSERT_TRUE(header) << name << " is not a PNG";
        EXPECT_EQ(header->width, side) << name;
        EXPECT_EQ(header->height, side) << name;
        EXPECT_EQ(header->bit_depth, 8) << name;
        EXPECT_EQ(header->colour_type, 6) << name << " is not RGBA";
    }
}

TEST(IconFiles, IcoHoldsSixteenThirtyTwoOneTwentyEightAndTwoFiftySixInThatOrder)
{
    const Bytes ico = read_file(source_dir / "icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(read_le(ico, 0, 2), 0u);
    EXPECT_EQ(read_le(ico, 2, 2), 1u) << "not an icon resource";
    ASSERT_EQ(read_le(ico, 4, 2), 4u);

    const std::uint32_t sides[] = {16, 32, 128, 256};
    for (std::size_t i = 0; i < 4; ++i) {
        // The directory starts after the 6-byte file header and has 16 bytes per image, so entry 2
        // begins at byte 38.
        const std::size_t entry = 6 + 16 * i;
        // A single byte cannot hold 256, so the ICO format writes that side as 0.
        const std::uint32_t listed = ico.at(entry) == 0 ? 256 : ico.at(entry);
        EXPECT_EQ(listed, sides[i]) << "entry " << i;
        const std::uint32_t size = read_le(ico, entry + 8, 4);
        const std::uint32_t offset = read_le(ico, entry + 12, 4);
        // The sum is formed in std::size_t, so where that type is 64 bits wide two large 32-bit
        // values cannot wrap round and slip under the file size.
        ASSERT_LE(std::size_t{offset} + size, ico.size()) << "entry " << i;
        const auto header = png_header(ico, offset);
        ASSERT_TRUE(header) << "entry " << i << " is not PNG-compressed";
        EXPECT_EQ(header->width, sides[i]) << "entry " << i;
        EXPECT_EQ(header->height, sides[i]) << "entry " << i;
    }
}

TEST(IconFiles, IcnsEntriesAddUpToTheFileAndHoldPngImages)
{
    const Bytes icns = read_file(source_dir / "icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The length in the header counts the whole file, header included. The walk below can
    // therefore use the file size as its end.
    ASSERT_EQ(read_be32(icns, 4), icns.size());
    std::size_t offset = 8;
    int entries = 0;
    while (offset < icns.size()) {
        const std::uint32_t length = read_be32(icns, offset + 4);
        // An entry's length includes its own 8-byte header. A smaller value would be malformed,
        // and zero would keep the loop on the same entry for ever, so this has to be fatal.
        ASSERT_GE(length, 8u);
        ASSERT_LE(offset + length, icns.size());
        // The image data begins after the entry's 4-byte type and 4-byte length.
        EXPECT_TRUE(png_header(icns, offset + 8)) << "entry " << entries;
        offset += length;
        ++entries;
    }
    EXPECT_EQ(offset, icns.size());
    EXPECT_GT(entries, 0);
}

} // namespace
} // namespace tide::manifest
