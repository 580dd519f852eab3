/*
 * Checks the argument count before parsing; the parsed scheme is lower-case and compared exactly,
 * so `scheme` must be lower-case to match.
 */
#include "hostra/services/deep_link_handler.h"

#include "hostra/services/absolute_url.h"

namespace hostra {

std::optional<std::string> startup_deep_link(std::span<const std::string> arguments, std::string_view scheme)
{
    if (arguments.size() != 2)
        return std::nullopt;
    auto url = parse_absolute_url(arguments[1]);
    if (!url || url->scheme != scheme)
        return std::nullopt;
    return std::move(url).value().text;
}

} // namespace hostra
