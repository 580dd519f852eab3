// Build step: decodes an icon image into raw RGBA and writes it out as a C++ array,
// so the program carries its icons as static data and needs no image decoder to start.
//
//   icon_to_rgba INPUT SIDE SYMBOL HEADER OUTPUT
//
// INPUT is a PNG file, or an .ico file whose first image (PNG-compressed) is taken.
// The image must be SIDE x SIDE pixels. OUTPUT defines `const std::uint8_t SYMBOL[]`
// (SYMBOL may be namespace-qualified) after including HEADER, which declares it, so
// the compiler checks that the sizes agree.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ends the process with status 1, so the build step fails. Because it never returns, callers need
// no error path after it.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "icon_to_rgba: %s\n", message.c_str());
    std::exit(1);
}

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        fail("cannot open " + path.string());
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads a little-endian number by starting at its highest byte: with width 2, the bytes 0x20 0x01
// give 0x01 first, then 0x0120 = 288. The width may be at most 4, and the caller must have checked
// that the bytes exist.
std::uint32_t read_le(const Bytes& data, std::size_t offset, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | data[offset + i];
    return value;
}

bool starts_with_png_signature(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size is tested first, so shorter or empty input is never read past its end.
    return size >= sizeof signature && std::equal(std::begin(signature), std::end(signature), data);
}

// The first image of an icon file: a 6-byte header, 16-byte directory entries, data.
Bytes first_icon_image(const Bytes& file, const std::string& name)
{
    // Requires 6 + 16 = 22 bytes before anything is read, enough for the header and the first
    // directory entry. The header must then hold 0, the type 1 for icons and a count above zero.
    if (file.size() < 6 + 16 || read_le(file, 0, 2) != 0 || read_le(file, 2, 2) != 1 || read_le(file, 4, 2) == 0)
        fail(name + " is not an icon file");
    // Inside the directory entry the data size is at byte 8 and the data offset at byte 12, both
    // counted from the start of the entry.
    const std::uint32_t size = read_le(file, 6 + 8, 4);
    const std::uint32_t offset = read_le(file, 6 + 12, 4);
    // Subtracting avoids adding two 32-bit values, which could wrap round. In a file of 100 bytes,
    // offset 90 with size 20 fails because 20 > 10. The offset test must come first, or the
    // subtraction itself could wrap.
    if (offset > file.size() || size > file.size() - offset)
        fail(name + ": the first image lies outside the file");
    if (!starts_with_png_signature(file.data() + offset, size))
        fail(name + ": the first image is not PNG-compressed");
    return Bytes(file.begin() + offset, file.begin() + offset + size);
}

Bytes decode_rgba(const Bytes& encoded, const std::string& name, int side)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // Closing tells the loader that no more data follows, and it can still report an error, for
    // instance for a truncated image. The pixbuf is fetched only after both steps succeed.
    if (!gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error)
        || !gdk_pixbuf_loader_close(loader, &error))
        fail(name + ": " + (error ? error->message : "cannot decode"));
    // The loader owns this pixbuf, so it is not released here and is valid only while the loader
    // lives.
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!image)
        fail(name + ": no image");
    // Returns a new pixbuf with four channels, which this function must release. An image without
    // alpha becomes fully opaque, and FALSE means that no colour is turned transparent.
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(with_alpha);
    const int height = gdk_pixbuf_get_height(with_alpha);
    if (width != side || height != side)
        fail(name + " is " + std::to_string(width) + " x " + std::to_string(height) + ", expected "
             + std::to_string(side) + " x " + std::to_string(side));
    if (gdk_pixbuf_get_bits_per_sample(with_alpha) != 8 || gdk_pixbuf_get_n_channels(with_alpha) != 4)
        fail(name + ": unexpected pixel format");

    // A row in memory may be longer than width * 4 bytes because of padding. Rows are therefore
    // copied one at a time, stepping by the stride but taking only the pixel bytes, which leaves
    // the result tightly packed.
    const int stride = gdk_pixbuf_get_rowstride(with_alpha);
    const std::uint8_t* pixels = gdk_pixbuf_read_pixels(with_alpha);
    Bytes rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row)
        rgba.insert(rgba.end(), pixels + row * stride, pixels + row * stride + width * 4);
    g_object_unref(with_alpha);
    g_object_unref(loader);
    return rgba;
}

std::string render_source(const Bytes& rgba, const std::string& symbol, const std::string& header,
                          const std::string& input_name)
{
    std::ostringstream out;
    out << "// Generated at build time from " << input_name << ". Change the icon, not this file.\n";
    out << "#include \"" << header << "\"\n\n";
    out << "const std::uint8_t " << symbol << "[" << rgba.size() << "] = {";
    // Each entry such as "0xff," takes five characters and the terminator, so eight bytes are
    // enough.
    char hex[8];
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        std::snprintf(hex, sizeof hex, "0x%02x,", rgba[i]);
        // A new line starts at every sixteenth byte, so each full line holds four pixels.
        out << (i % 16 == 0 ? "\n    " : " ") << hex;
    }
    out << "\n};\n";
    return out.str();
}

// An output that already has the right content is left alone, so its timestamp does not change and
// a build tool that goes by timestamps need not recompile it.
void write_if_changed(const std::filesystem::path& path, const std::string& text)
{
    {
        std::ifstream existing(path, std::ios::binary);
        if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text)
            return;
    }
    // The text goes to a temporary file beside the output, which is then renamed over it, so an
    // interrupted run leaves no half-written output under the final name.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // A failed open or write leaves the stream in an error state, so this one check after
        // flushing covers both. The block then closes the file before the rename.
        if (!file.flush())
            fail("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        fail("usage: icon_to_rgba INPUT SIDE SYMBOL HEADER OUTPUT");
    const std::filesystem::path input = argv[1];
    // atoi gives 0 for text that does not start with a number, which the next check rejects along
    // with zero and negative sizes.
    const int side = std::atoi(argv[2]);
    if (side <= 0)
        fail("SIDE must be a positive number of pixels");
    const std::string name = input.filename().string();

    const Bytes file = read_file(input);
    // The content decides the format, not the file extension. Anything without the PNG signature,
    // an empty file included, goes to the icon parser, which rejects what it does not recognise.
    const Bytes encoded = starts_with_png_signature(file.data(), file.size()) ? file : first_icon_image(file, name);
    const Bytes rgba = decode_rgba(encoded, name, side);
    // Only the file name goes into the generated comment, not the path given, so the output is the
    // same whichever directory the build runs in.
    write_if_changed(argv[5], render_source(rgba, argv[3], argv[4], "icons/" + name));
    return 0;
}
