/*
 * Turns URL text into a ParsedUrl that a pattern can compare part by part. parse_url() strips
 * ignored characters, reads the scheme and looks it up in special_schemes; that lookup decides how
 * slashes, an empty host, a default port and the path are treated further on. The authority is cut
 * off first, then the fragment and the query, and what remains is the path. parse_host_and_port()
 * fills in host and port, and remove_dot_segments() settles the path. The first failed check
 * returns an error instead of a partly filled result.
 */
#include "hostra/permissions/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace hostra {

namespace {

struct SpecialScheme {
    std::string_view name;
    // Kept as text because it is compared with the normalised port string; empty for "file", which
    // therefore keeps whatever port is written.
    std::string_view default_port;
};

constexpr std::array special_schemes{
    SpecialScheme{"http", "80"}, SpecialScheme{"https", "443"}, SpecialScheme{"ws", "80"},
    SpecialScheme{"wss", "443"}, SpecialScheme{"ftp", "21"},   SpecialScheme{"file", ""},
};

std::optional<SpecialScheme> special_scheme(std::string_view scheme)
{
    for (const auto& special : special_schemes) {
        // The comparison is exact, so callers must pass the scheme in lower case.
        if (special.name == scheme)
            return special;
    }
    return std::nullopt;
}

bool is_ascii_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }
char to_lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), to_lower);
    return result;
}

// Browsers drop surrounding controls and spaces, and tabs and line breaks anywhere.
std::string strip_ignored_characters(std::string_view text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and would
    // be stripped as if they were controls.
    auto is_c0_or_space = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back()))
        text.remove_suffix(1);
    std::string result;
    for (char ch : text) {
        if (ch != '\t' && ch != '\n' && ch != '\r')
            result += ch;
    }
    return result;
}

bool is_dot_segment(std::string_view segment)
{
    return segment == "." || lower(segment) == "%2e";
}

bool is_double_dot_segment(std::string_view segment)
{
    const std::string folded = lower(segment);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Splits at each "/" and uses kept as a stack: ".." pops one segment and does nothing at the root.
// The path must start with "/", since the first character is skipped unread. "/a/b/../c" becomes
// "/a/c".
std::string remove_dot_segments(std::string_view path)
{
    std::vector<std::string_view> kept;
    std::string_view rest = path.substr(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (is_double_dot_segment(segment)) {
            if (!kept.empty())
                kept.pop_back();
            // A dot segment at the end names a directory, so an empty segment keeps the trailing
            // slash: "/a/b/.." gives "/a/", not "/a".
            if (last)
                kept.emplace_back();
        } else if (is_dot_segment(segment)) {
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string result;
    for (const auto& segment : kept) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

bool is_plain_host_character(char ch)
{
    return is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '-' || ch == '.' || ch == '_';
}

Result<void> parse_host_and_port(std::string_view host_and_port, const std::optional<SpecialScheme>& special,
                                 ParsedUrl& url)
{
    std::string_view host = host_and_port;
    std::optional<std::string_view> port;
    // Brackets are handled before the search for a port, because the colons inside an IPv6 address
    // would otherwise be taken for the port separator.
    if (host_and_port.starts_with('[')) {
        const std::size_t close = host_and_port.find(']');
        if (close == std::string_view::npos)
            return make_error("invalid URL: unclosed IPv6 address");
        host = host_and_port.substr(0, close + 1);
        const std::string_view after = host_and_port.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return make_error("invalid URL: unexpected text after the IPv6 address");
        if (!after.empty())
            port = after.substr(1);
        const bool well_formed = std::all_of(host.begin() + 1, host.end() - 1, [](char ch) {
            return is_ascii_digit(ch) || (to_lower(ch) >= 'a' && to_lower(ch) <= 'f') || ch == ':' || ch == '.';
        });
        if (!well_formed)
            return make_error("invalid URL: malformed IPv6 address");
    } else {
        // Splits at the first colon; with "a:1:2" the port text is "1:2", which the number check
        // below refuses.
        const std::size_t colon = host_and_port.find(':');
        if (colon != std::string_view::npos) {
            host = host_and_port.substr(0, colon);
            port = host_and_port.substr(colon + 1);
        }
        if (!std::all_of(host.begin(), host.end(), is_plain_host_character))
            return make_error("invalid URL: unsupported characters in the host");
    }
    // "file" and schemes outside the table may have an empty host.
    if (special && special->name != "file" && host.empty())
        return make_error("invalid URL: missing host");
    url.host = lower(host);

    // A colon with nothing after it counts as no port.
    if (port && !port->empty()) {
        unsigned value = 0;
        const auto [end, failure] = std::from_chars(port->data(), port->data() + port->size(), value);
        // Comparing end with the end of the text refuses trailing characters such as "80x", which
        // from_chars alone would accept as 80.
        if (failure != std::errc() || end != port->data() + port->size() || value > 65535)
            return make_error("invalid URL: invalid port");
        // Writing the number back drops leading zeros, so for https "0443" becomes "443" and is
        // then cleared as the default.
        url.port = std::to_string(value);
        if (special && url.port == special->default_port)
            url.port.clear();
    }
    return {};
}

} // namespace

bool is_special_scheme(std::string_view scheme) { return special_scheme(scheme).has_value(); }

std::string_view default_port(std::string_view scheme)
{
    const auto special = special_scheme(scheme);
    return special ? special->default_port : std::string_view();
}

Result<ParsedUrl> parse_url(std::string_view text)
{
    // scheme and rest below are views into this string, so it must live until the parts have been
    // copied into url.
    const std::string input = strip_ignored_characters(text);
    const std::size_t colon = input.find(':');
    if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(input[0]))
        return make_error("invalid URL: no scheme");
    const std::string_view scheme(input.data(), colon);
    const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char ch) {
        return is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.';
    });
    if (!scheme_ok)
        return make_error("invalid URL: no scheme");

    ParsedUrl url;
    url.scheme = lower(scheme);
    const auto special = special_scheme(url.scheme);
    std::string_view rest = std::string_view(input).substr(colon + 1);
    // A backslash counts as a slash for special schemes only; elsewhere it is an ordinary
    // character.
    auto is_slash = [&](char ch) { return ch == '/' || (special && ch == '\\'); };

    bool has_authority = false;
    if (special && url.scheme != "file") {
        // Browsers accept any number of slashes (and backslashes) before the host.
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = 0;
        // The authority has to end before "@" is looked for, or an "@" in the path would shift the
        // host. With https, "a\@b" after the slashes gives host "a" and path "/@b".
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#')
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // The last "@" ends the user information, so "u@x@h" has user name "u@x" and host "h".
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const std::size_t separator = userinfo.find(':');
            url.username = std::string(userinfo.substr(0, separator));
            if (separator != std::string_view::npos)
                url.password = std::string(userinfo.substr(separator + 1));
            authority.remove_prefix(at + 1);
        }
        HOSTRA_TRY(parse_host_and_port(authority, special, url));
    }

    // The fragment is cut before the query because a "?" after "#" belongs to the fragment:
    // "/a#b?c" has the fragment "b?c" and no query.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (special) {
        std::string path(rest);
        // Runs before dot segments are removed, so that "\..\" is recognised too. Query and
        // fragment are already split off and keep their backslashes.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!path.starts_with('/'))
            path.insert(path.begin(), '/');
        url.path = remove_dot_segments(path);
    } else {
        // Other schemes keep their path as written, including dot segments and backslashes.
        url.path = std::string(rest);
    }
    return url;
}

} // namespace hostra
