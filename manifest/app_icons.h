#pragma once

#include <cstddef>
#include <cstdint>

namespace tide::manifest {

// Decoded at build time from the icon files: 8-bit RGBA, row-major from the top-left.
// The default window icon is the first (16 x 16) image of icons/icon.ico; the tray
// image is icons/32x32.png.
inline constexpr std::uint32_t default_window_icon_size = 16;
inline constexpr std::uint32_t tray_image_size = 32;
inline constexpr std::size_t rgba_bytes(std::uint32_t side) { return std::size_t{side} * side * 4; }

extern const std::uint8_t default_window_icon_rgba[rgba_bytes(default_window_icon_size)];
extern const std::uint8_t tray_image_rgba[rgba_bytes(tray_image_size)];

} // namespace tide::manifest
