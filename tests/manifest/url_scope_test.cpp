/*
 * Checks three layers that build on one another: splitting URL text into normalised parts,
 * comparing a pattern with those parts, and deciding access from lists of allow and deny patterns.
 * A pattern is compared with an already parsed URL, so whatever parsing folds together, such as a
 * default port or dot segments, is settled before matching starts. The access check takes the raw
 * URL text and the records instead. Larger sets of inputs are tables run in a loop, with the input
 * streamed into the failure message to show which row broke. The tests share no state and can run
 * in any order.
 */
#include "hostra/permissions/scope.h"
#include "hostra/permissions/url.h"
#include "hostra/permissions/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace hostra {
namespace {

// Different spellings of one address must come out identical, because later checks compare the
// parts as plain text. Port "0080" reads as 80, the default for http, and so becomes empty, while
// 8080 is kept. "%2e%2E" counts as "..", which turns "/a/%2e%2E/b" into "/b".
TEST(ParseUrl, NormalisesLikeABrowser)
{
    // An empty port stands for the scheme's default as well as for none written. The fragment has
    // no field here: in the row ending in "?y=1#z" the query must be just "y=1".
    struct Case {
        const char* input;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"HTTPS://Api.Example.COM/Path", "https", "api.example.com", "", "/Path", ""},
        {"https://example.com:443", "https", "example.com", "", "/", ""},
        {"http://example.com:0080/x", "http", "example.com", "", "/x", ""},
        {"http://example.com:8080/x?y=1#z", "http", "example.com", "8080", "/x", "y=1"},
        {"http:\\\\example.com\\a\\b", "http", "example.com", "", "/a/b", ""},
        {"http:example.com/a", "http", "example.com", "", "/a", ""},
        {"https://example.com/a/./b/../c", "https", "example.com", "", "/a/c", ""},
        {"https://example.com/a/%2e%2E/b", "https", "example.com", "", "/b", ""},
        {"https://example.com/a/..", "https", "example.com", "", "/", ""},
        {"  https://example.com/\n ", "https", "example.com", "", "/", ""},
        {"http://[::1]:8787/", "http", "[::1]", "8787", "/", ""},
        {"mailto:someone@example.com?subject=x", "mailto", "", "", "someone@example.com", "subject=x"},
        {"file:///etc/passwd", "file", "", "", "/etc/passwd", ""},
        {"hostra://localhost/index.html", "hostra", "localhost", "", "/index.html", ""},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        // This has to be an ASSERT, since the lines below read through the result, which holds no
        // URL after a failure.
        ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        EXPECT_EQ(url->host, c.host) << c.input;
        EXPECT_EQ(url->port, c.port) << c.input;
        EXPECT_EQ(url->path, c.path) << c.input;
        EXPECT_EQ(url->query, c.query) << c.input;
    }
}

TEST(ParseUrl, TheLastAtSignEndsTheUserInfo)
{
    const auto url = parse_url("https://me@example.com:pw@evil.com/");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->host, "evil.com");
    EXPECT_EQ(url->username, "me@example.com");
    EXPECT_EQ(url->password, "pw");
}

TEST(ParseUrl, RefusesWhatItCannotReadSafely)
{
    // The refusals cover a missing scheme or host, a scheme starting with a digit, a port above
    // 65535 or with a letter in it, and brackets left open or followed by text that is no port.
    // Escaped or non-ASCII host names are refused, not decoded. In the C++ literal the escape \xa4
    // ends before "m", which is no hex digit.
    for (const char* input : {"", "example.com/path", "://x", "1http://x", "http://", "http://exa mple.com/",
                              "http://exa%6Dple.com/", "http://ex\xc3\xa4mple.com/", "http://example.com:99999/",
                              "http://example.com:8o/", "http://[::1/", "http://[::1]x/"}) {
        const auto url = parse_url(input);
        EXPECT_FALSE(url.ok()) << input;
    }
}

TEST(ParseUrl, ErrorsNeverRepeatTheUrl)
{
    // The spaces in the host force the failure while the query carries the word to look for. Error
    // text tends to be logged or shown, so it must not quote the input.
    const auto url = parse_url("https://host with space/?access_token=secret");
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().find("secret"), std::string::npos) << url.error();
}

// Parses both sides and compares them. A side that fails to parse returns false but also records a
// test failure, so a row that expects false can't pass merely because its pattern or URL was
// unreadable.
bool pattern_matches(const char* pattern, const char* url)
{
    const auto parsed_pattern = UrlPattern::parse(pattern);
    EXPECT_TRUE(parsed_pattern.ok()) << pattern;
    const auto parsed_url = parse_url(url);
    EXPECT_TRUE(parsed_url.ok()) << url;
    // The two ok() checks must come first: they keep the match from reading a result that holds no
    // value.
    return parsed_pattern.ok() && parsed_url.ok() && parsed_pattern->matches(*parsed_url);
}

TEST(UrlPattern, PartsAfterTheLastWrittenOneMatchAnythingEarlierOnesMustBeEmpty)
{
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        // Port and path left out after the host: any.
        {"http://*", "http://example.com:8080/a/b?c#d", true},
        {"https://example.com", "https://example.com:8443/x", true},
        // Path written, port left out before it: only the default port.
        {"https://example.com/*", "https://example.com/x", true},
        {"https://example.com/*", "https://example.com:8443/x", false},
        {"https://example.com:*/*", "https://example.com:8443/x", true},
        {"https://example.com:443/*", "https://example.com/x", true},
        {"http://localhost:8080", "http://localhost:8080/x", true},
        {"http://localhost:8080", "http://localhost:8081/x", false},
        {"http://localhost:80*", "http://localhost:8080/", true},
        // The path part matches the whole path.
        {"https://example.com/api/*", "https://example.com/api/v1", true},
        {"https://example.com/api/*", "https://example.com/apix", false},
        {"https://example.com/api/*", "https://example.com/api/../secret", false},
        {"https://example.com/", "https://example.com/x", false},
        // Host wildcards cover any run, dots included, but not the literal rest.
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        {"https://*.example.com/*", "https://example.com/", false},
        {"https://*.example.com/*", "https://badexample.com/", false},
        // Protocols compare whole.
        {"http://*", "https://example.com/", false},
        {"mailto:*", "mailto:", true},
        {"mailto:*", "mailto://host/x", false},
        {"tel:*", "tel:+1", true},
        // User names never match.
        {"http://*", "http://user@example.com/", false},
        {"http://*", "http://:pw@example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

// Of the wider pattern syntax only "*" is taken; names, groups, braces, user info and queries fail
// at parse time instead of being read as literal text. Patterns are also stricter than URLs:
// parse_url accepts "http:example.com/a" and "[::1]" as a host, but a pattern with either form is
// refused.
TEST(UrlPattern, RefusesSyntaxBeyondTheSubset)
{
    for (const char* pattern : {"", "*", "://x", "https://example.com/:id", "https://example.com/(a|b)",
                                "https://{www.}?example.com/", "https://user@example.com/", "http://[::1]/",
                                "https://example.com:8x/", "https://example.com/a?b", "https:example.com",
                                "https://", "ht$p://x"}) {
        EXPECT_FALSE(UrlPattern::parse(pattern).ok()) << pattern;
    }
}

// Builds one scope record from its two lists; with the second left out, the record denies nothing.
ScopeRecord record(std::vector<Json> allow, std::vector<Json> deny = {})
{
    return ScopeRecord{.allow = std::move(allow), .deny = std::move(deny)};
}

// Wraps a pattern in an object under the key "url", the form a readable scope entry has.
Json url(const char* pattern) { return Json{{"url", pattern}}; }

// Lists are judged across all records together: a match in either record is enough to allow. The
// admin host matches both the wildcard allow and the deny, and the deny decides. With no match, or
// no records at all, the answer is no.
TEST(ScopeAllowsUrl, AllowNeedsOneMatchAndAnyDenyWins)
{
    const std::vector<ScopeRecord> scopes{
        record({url("https://*.example.com/*")}, {url("https://admin.example.com/*")}),
        record({url("https://example.org/*")}),
    };
    EXPECT_TRUE(scope_allows_url(scopes, "https://www.example.com/"));
    EXPECT_TRUE(scope_allows_url(scopes, "https://example.org/x"));
    EXPECT_FALSE(scope_allows_url(scopes, "https://admin.example.com/"));
    EXPECT_FALSE(scope_allows_url(scopes, "https://example.net/"));
    EXPECT_FALSE(scope_allows_url({}, "https://www.example.com/"));
}

// Mistakes in a scope must fall on the side of refusal. A broken allow entry is skipped, whereas a
// broken deny entry might have covered the URL in question, so nothing can be let through.
TEST(ScopeAllowsUrl, UnreadableEntriesNeverWidenAccess)
{
    // An unreadable allow entry grants nothing; the readable one still works.
    const std::vector<ScopeRecord> broken_allow{
        record({Json("https://example.com/*"), Json{{"href", "https://*"}}, url("https://(x)/"),
                url("https://example.org/*")}),
    };
    // Both the bare string and the "href" entry would match this URL if they were read, so a
    // refusal shows that neither was.
    EXPECT_FALSE(scope_allows_url(broken_allow, "https://example.com/"));
    EXPECT_TRUE(scope_allows_url(broken_allow, "https://example.org/"));

    // An unreadable deny entry refuses everything.
    const std::vector<ScopeRecord> broken_deny{record({url("https://*")}, {Json{{"url", 42}}})};
    // The allow entry matches this URL, so only the deny entry, whose "url" is a number, can cause
    // the refusal.
    EXPECT_FALSE(scope_allows_url(broken_deny, "https://example.com/"));
}

} // namespace
} // namespace hostra
