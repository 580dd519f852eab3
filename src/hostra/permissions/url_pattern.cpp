/*
 * Compiles a scope pattern into separate wildcard patterns for protocol, host, port and path, and
 * tests a parsed URL against them. parse() lowers and normalises the parts the way parse_url()
 * does, so matches() needs only text comparison. Whether a part is absent or an empty string
 * carries the meaning: absent accepts any value, empty accepts only an empty one.
 */
#include "hostra/permissions/url_pattern.h"

#include <algorithm>

namespace hostra {

namespace {

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& ch : result) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return result;
}

bool uses_unsupported_syntax(std::string_view part)
{
    // The colon is in the list as well, so a path pattern containing one is refused.
    return part.find_first_of("(){}?#+\\:") != std::string_view::npos;
}

// "*" matches any run of characters; everything else stands for itself.
bool wildcard_matches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    // star is the pattern position just after the latest "*", and star_text is where the text that
    // follows this "*" is currently assumed to begin.
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest "*" takes one more character and matching resumes after it.
            // With "a*bc" and "abxbc", the try at the first "b" fails on "x", and the "*" grows
            // until "bc" fits at the end. Earlier stars need no retry.
            p = star;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // The text is used up; leftover stars may match nothing, but any other leftover character
    // means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool part_matches(const std::optional<std::string>& pattern, std::string_view value)
{
    return !pattern || wildcard_matches(*pattern, value);
}

} // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern)
{
    const std::size_t colon = pattern.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return make_error("unsupported URL pattern: no protocol");
    UrlPattern result;
    result.m_protocol = lower(pattern.substr(0, colon));
    const bool protocol_ok = std::all_of(result.m_protocol.begin(), result.m_protocol.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == '*';
    });
    if (!protocol_ok)
        return make_error("unsupported URL pattern: invalid protocol");
    const bool special = is_special_scheme(result.m_protocol);
    std::string_view rest = pattern.substr(colon + 1);

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        const std::string_view pathname = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Checked before the split at the colon, which would cut a password or an IPv6 address in
        // the wrong place.
        if (authority.find_first_of("@[") != std::string_view::npos)
            return make_error("unsupported URL pattern: user names and IPv6 hosts are not supported");
        const std::size_t port_colon = authority.find(':');
        const std::string_view hostname = authority.substr(0, port_colon);
        if (hostname.empty() || uses_unsupported_syntax(hostname) || uses_unsupported_syntax(pathname))
            return make_error("unsupported URL pattern syntax");
        result.m_hostname = lower(hostname);
        if (port_colon != std::string_view::npos) {
            const std::string_view port = authority.substr(port_colon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '*'; }))
                return make_error("unsupported URL pattern: invalid port");
            // Addresses carry no default port, so neither may the pattern.
            result.m_port = port == default_port(result.m_protocol) ? std::string() : std::string(port);
        } else if (!pathname.empty()) {
            result.m_port = std::string();
        }
        if (!pathname.empty())
            result.m_pathname = std::string(pathname);
        return result;
    }

    // parse_url() reads "https:a" as host "a", whereas the code below would store "a" as a path,
    // so the pattern could not match what it seems to name.
    if (special)
        return make_error("unsupported URL pattern: a web address pattern needs \"//\" and a host");
    if (uses_unsupported_syntax(rest))
        return make_error("unsupported URL pattern syntax");
    if (!rest.empty()) {
        // Host and port are set to empty rather than left absent, so "mailto:*" matches only
        // addresses without a host.
        result.m_hostname = std::string();
        result.m_port = std::string();
        result.m_pathname = std::string(rest);
    }
    return result;
}

bool UrlPattern::matches(const ParsedUrl& url) const
{
    // Protocol and host were lowered on both sides, but the path keeps its case and is compared
    // case-sensitively.
    return wildcard_matches(m_protocol, url.scheme) && url.username.empty() && url.password.empty()
           && part_matches(m_hostname, url.host) && part_matches(m_port, url.port)
           && part_matches(m_pathname, url.path);
}

} // namespace hostra
