#pragma once

#include <cstdint>
#include <vector>

namespace tide::tray {

// An image as the tray takes it: rows top to bottom, four bytes per pixel (red,
// green, blue, alpha, not premultiplied).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The program's own 32 × 32 tray image, drawn rather than loaded: a violet disc of
// radius 14 whose 2-pixel fringe fades out at radius 16, on a transparent square.
RgbaImage generate_tray_icon();

} // namespace tide::tray
