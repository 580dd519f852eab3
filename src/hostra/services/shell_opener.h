#pragma once

#include "hostra/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace hostra {

// Accepts only absolute http, https, mailto and tel URLs (http and https with a host)
// and answers the URL as it will be handed on. Everything else, file: and custom
// schemes included, is refused: the page must not reach local programs through it.
Result<std::string> checked_openable_url(std::string_view url);

// Hands a URL to the desktop's default handler for its scheme (GIO).
Result<void> launch_default_handler(const std::string& url);

// Opens links from the page and the tray in the user's default browser or mail client.
class ShellOpener {
public:
    using Launcher = std::function<Result<void>(const std::string& url)>;

    explicit ShellOpener(Launcher launch = launch_default_handler);

    Result<void> open(std::string_view url) const;

private:
    Launcher m_launch;
};

} // namespace hostra
