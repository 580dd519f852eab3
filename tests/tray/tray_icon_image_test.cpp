/*
 * Checks the generated tray icon by its pixels: size, colour, how many are opaque, partly or fully
 * transparent, and symmetry about the centre.
 */
#include "tray/tray_icon_image.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using tide::tray::generate_tray_icon;

// Pixels lie row by row, four bytes each: (0, 16) starts at (16 * 32 + 0) * 4 = 2048. Widening to
// int makes a failed comparison print numbers rather than characters.
std::array<int, 4> pixel(const tide::tray::RgbaImage& image, int x, int y)
{
    const auto* p = &image.pixels.at((y * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

TEST(TrayIconImage, IsA32By32RgbaDiscWithAFadingFringe)
{
    auto image = generate_tray_icon();
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    ASSERT_EQ(image.pixels.size(), 4096u);

    int opaque = 0, partial = 0, transparent = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            auto [r, g, b, a] = pixel(image, x, y);
            if (a == 0) {
                ++transparent;
                // A fully transparent pixel must have its colour zeroed too, while a fringe pixel
                // keeps the full colour and varies only in alpha.
                EXPECT_EQ((std::array {r, g, b}), (std::array {0, 0, 0})) << x << "," << y;
                continue;
            }
            (a == 255 ? opaque : partial)++;
            EXPECT_EQ((std::array {r, g, b}), (std::array {139, 92, 246})) << x << "," << y;
        }
    }
    // The three counts add up to 616 + 196 + 212 = 1024 = 32 * 32, so each pixel is accounted for.
    EXPECT_EQ(opaque, 616);
    EXPECT_EQ(partial, 196);
    EXPECT_EQ(transparent, 212);
}

TEST(TrayIconImage, EdgeAlphasOfTheMiddleRowAndTheCorner)
{
    auto image = generate_tray_icon();
    const int edge[] = {62, 190, 255};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pixel(image, i, 16)[3], edge[i]) << "from the left, column " << i;
        EXPECT_EQ(pixel(image, 31 - i, 16)[3], edge[i]) << "from the right, column " << 31 - i;
    }
    EXPECT_EQ(pixel(image, 0, 0), (std::array {0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 16, 16), (std::array {139, 92, 246, 255}));
    // The disc is centred between pixels 15 and 16, so it is symmetric both ways.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(pixel(image, x, y), pixel(image, 31 - x, 31 - y)) << x << "," << y;
}

} // namespace
