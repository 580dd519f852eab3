#include "hostra/services/absolute_url.h"

#include <glib.h>

#include <memory>

namespace hostra {

Result<AbsoluteUrl> parse_absolute_url(std::string_view text)
{
    const std::string terminated(text);
    if (terminated.size() != text.size() || terminated.find('\0') != std::string::npos)
        return make_error("A URL cannot contain a NUL character");

    GError* error = nullptr;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(terminated.c_str(), G_URI_FLAGS_ENCODED, &error),
                                                      g_uri_unref);
    if (!uri) {
        std::string message = error->message;
        g_error_free(error);
        return make_error(std::move(message));
    }
    // After dot-segment removal a path without a host may start with "//" ("x:/..//y"):
    // written back, it would read as a host. GLib refuses to write such a URL (with a
    // critical warning, and NULL), so it is refused here first.
    const char* path = g_uri_get_path(uri.get());
    if (!g_uri_get_host(uri.get()) && path[0] == '/' && path[1] == '/')
        return make_error("a URL without a host cannot have a path that starts with \"//\"");
    std::unique_ptr<char, decltype(&g_free)> written(g_uri_to_string(uri.get()), g_free);
    if (!written)
        return make_error("the URL cannot be written back");
    return AbsoluteUrl {g_uri_get_scheme(uri.get()), written.get()};
}

} // namespace hostra
