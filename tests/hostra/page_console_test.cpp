#include "hostra/page_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageConsole, EachEntryBecomesExactlyOneLine)
{
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"[AuthService] Token refresh failed: 401 null", "[AuthService] Token refresh failed: 401 null"},
        {"", ""},
        // A body excerpt with line breaks stays on its line; a forged native line cannot start.
        {"[AuthService] API error: 500 <html>\n[Hostra] Setup complete.", R"([AuthService] API error: 500 <html>\n[Hostra] Setup complete.)"},
        {"a\r\nb\tc", R"(a\r\nb\tc)"},
        {std::string("a\0b", 3), R"(a\u{0}b)"},
        // Terminal escapes and the separators a terminal may break on.
        {"\x1b[2J\x7f", R"(\u{1b}[2J\u{7f})"},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9", R"(a\u{2028}b\u{2029})"},
        // Quotes, backslashes and non-ASCII text are left as they are.
        {"say \"caf\xc3\xa9\" \\ \xf0\x9f\x98\x80", "say \"caf\xc3\xa9\" \\ \xf0\x9f\x98\x80"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostra::console_line(c.input), c.expected) << c.expected;
}

} // namespace
