/*
 * Checks a link and passes it to a launcher, by default the desktop's handler. The URL is parsed,
 * its scheme compared with a short list, and http and https links must also name a host. What gets
 * launched is the text the parser wrote back, not the caller's input, so the checks and the
 * launcher see the same string.
 */
#include "hostra/services/shell_opener.h"

#include "hostra/services/absolute_url.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <array>
#include <algorithm>
#include <memory>

namespace hostra {

namespace {

constexpr std::array<std::string_view, 4> k_openable_schemes {"http", "https", "mailto", "tel"};

bool needs_host(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool has_host(const std::string& url)
{
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr),
                                                      g_uri_unref);
    // A missing host is NULL and an empty one is "", so both the pointer and its first character
    // are tested.
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    return host && *host;
}

} // namespace

Result<std::string> checked_openable_url(std::string_view url)
{
    auto parsed = parse_absolute_url(url);
    if (!parsed)
        return make_error(fmt::format("Cannot open the link: {}", parsed.error()));
    if (std::find(k_openable_schemes.begin(), k_openable_schemes.end(), parsed->scheme) == k_openable_schemes.end())
        return make_error(fmt::format("Cannot open a \"{}\" link: only http, https, mailto and tel links are opened",
                                      parsed->scheme));
    if (needs_host(parsed->scheme) && !has_host(parsed->text))
        return make_error(fmt::format("Cannot open the link: a {} link needs a host name", parsed->scheme));
    return std::move(parsed).value().text;
}

Result<void> launch_default_handler(const std::string& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The message is formatted into its own string before the GError that holds it is freed.
        auto failure = make_error(fmt::format("Cannot open the link: {}", error->message));
        g_error_free(error);
        return failure;
    }
    return {};
}

ShellOpener::ShellOpener(Launcher launch)
    : m_launch(std::move(launch))
{
}

Result<void> ShellOpener::open(std::string_view url) const
{
    auto checked = HOSTRA_TRY(checked_openable_url(url));
    return m_launch(checked);
}

} // namespace hostra
