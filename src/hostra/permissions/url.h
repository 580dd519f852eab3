#pragma once

#include "hostra/result.h"

#include <string>
#include <string_view>

namespace hostra {

// An absolute URL split into the parts that permission scopes look at, normalised
// the way browsers do, so that two spellings of one address compare equal.
struct ParsedUrl {
    std::string scheme;   // lower case, without ":"
    std::string username;
    std::string password;
    std::string host;     // lower case; empty when the URL has none
    std::string port;     // decimal without leading zeros; empty for the scheme's default
    std::string path;     // for http(s) and the other special schemes: "/" first, no "." or ".." segments
    std::string query;    // without "?"
    std::string fragment; // without "#"
};

// Parses an absolute URL. Host names are limited to ASCII letters, digits, "-", "."
// and "_" (plus bracketed IPv6): anything a browser would still have to decode or
// convert is refused rather than guessed at. Error texts never repeat the URL, which
// may carry credentials.
Result<ParsedUrl> parse_url(std::string_view text);

// The schemes browsers parse with a host and a hierarchical path (http, https, ws,
// wss, ftp, file), and their default ports ("" for file and every other scheme).
bool is_special_scheme(std::string_view scheme);
std::string_view default_port(std::string_view scheme);

} // namespace hostra
