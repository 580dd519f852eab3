#include "tray/tray_icon_image.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tide::tray {

namespace {

constexpr int icon_size = 32;
constexpr std::uint8_t violet[3] = {139, 92, 246};

// The fringe is computed in single precision, step by step; the build turns off
// floating-point contraction for this file so a fused multiply-add cannot shift an
// edge alpha by one.
//
// The disc's alpha at a pixel, or nothing outside the disc (left all zeros).
std::optional<std::uint8_t> disc_alpha(int x, int y)
{
    float dx = float(x - 16) + 0.5f;
    float dy = float(y - 16) + 0.5f;
    float d = std::sqrt(dx * dx + dy * dy);
    if (d < 14.0f)
        return 255;
    if (d < 16.0f) {
        float t = ((16.0f - d) * 0.5f) * 255.0f;
        return std::uint8_t(std::clamp(t, 0.0f, 255.0f));
    }
    return std::nullopt;
}

} // namespace

RgbaImage generate_tray_icon()
{
    RgbaImage image {icon_size, icon_size, std::vector<std::uint8_t>(icon_size * icon_size * 4, 0)};
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            std::optional<std::uint8_t> alpha = disc_alpha(x, y);
            if (!alpha)
                continue;
            std::uint8_t* pixel = &image.pixels[(y * icon_size + x) * 4];
            pixel[0] = violet[0];
            pixel[1] = violet[1];
            pixel[2] = violet[2];
            pixel[3] = *alpha;
        }
    }
    return image;
}

} // namespace tide::tray
