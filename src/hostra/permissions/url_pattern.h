#pragma once

#include "hostra/permissions/url.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace hostra {

// The part of the WHATWG URL Pattern syntax that permission scopes use:
// "protocol://hostname[:port][/pathname]" or "protocol:pathname", where "*" in any
// part matches any run of characters. As in the full syntax, a part left out after
// the last one written matches anything ("http://*" takes every port and path),
// while a part left out before a written one must be empty ("https://host/*" takes
// only the default port). User name and password must always be empty, and the
// query and fragment always match. Named groups, regular expressions, modifiers and
// escapes are refused as unsupported.
class UrlPattern {
public:
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(const ParsedUrl& url) const;

private:
    UrlPattern() = default;

    // An absent part matches anything.
    std::string m_protocol;
    std::optional<std::string> m_hostname;
    std::optional<std::string> m_port;
    std::optional<std::string> m_pathname;
};

} // namespace hostra
