#pragma once

#include "hostra/result.h"
#include "tray/tray_icon_image.h"

#include <filesystem>

namespace tide::tray::gtk {

// A folder only this user can read, for the icon images the notification area loads
// by path: under the runtime folder, or the cache folder when the session has none.
hostra::Result<std::filesystem::path> make_private_icon_folder();

// Writes the image as a PNG file.
hostra::Result<void> write_png(const RgbaImage& image, const std::filesystem::path& file);

} // namespace tide::tray::gtk
