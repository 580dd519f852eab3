/*
 * Writes a tray image to disk as a PNG in a newly made folder. One function makes the folder, the
 * other checks the image's dimensions against its byte count and encodes it with gdk-pixbuf.
 * Failures come back as error results carrying a readable text.
 */
#include "tray/gtk/png_icon_file.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tide::tray::gtk {

hostra::Result<std::filesystem::path> make_private_icon_folder()
{
    // GLib answers the cache folder when XDG_RUNTIME_DIR is unset.
    std::filesystem::path base = g_get_user_runtime_dir();
    // A failure here still surfaces: without the base folder g_mkdtemp_full below fails too, and
    // its errno goes into the message.
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    std::string pattern = (base / "quillmarch-tide-tray-XXXXXX").string();
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return hostra::make_error(
            fmt::format("Could not create a folder for the tray icon in {}: {}", base.string(), std::strerror(errno)));
    // g_mkdtemp_full has replaced the six X characters inside pattern's own buffer, so it now
    // holds the real path.
    return std::filesystem::path(pattern);
}

hostra::Result<void> write_png(const RgbaImage& image, const std::filesystem::path& file)
{
    // The pixbuf reads from a bare pointer, so a shorter vector would be read past its end; 32 ×
    // 32 needs exactly 4096 bytes.
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return hostra::make_error(fmt::format("The tray icon image is not {} × {} RGBA pixels ({} bytes given)",
                                              image.width, image.height, image.pixels.size()));

    // The pixbuf borrows the pixels; it is dropped before the image goes away.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                 image.width * 4, nullptr, nullptr),
        &g_object_unref);
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
        std::string message = fmt::format("Could not write the tray icon {}: {}", file.string(), error->message);
        g_error_free(error);
        return hostra::make_error(std::move(message));
    }
    return {};
}

} // namespace tide::tray::gtk
