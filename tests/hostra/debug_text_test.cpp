/*
 * Checks that hostra::debug_optional turns an optional text into one printable line: None when it
 * is absent, otherwise the escaped text in quotes inside Some(...).
 */
#include "hostra/debug_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugText, QuotesAndEscapesLikeADebugListing)
{
    struct Case {
        std::optional<std::string> input;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "None"},
        {"", R"(Some(""))"},
        {"formal-1", R"(Some("formal-1"))"},
        {"a\"b\\c", R"(Some("a\"b\\c"))"},
        {"it's", R"(Some("it's"))"},
        {"a\nb\tc\rd", R"(Some("a\nb\tc\rd"))"},
        {std::string("a\0b", 3), R"(Some("a\0b"))"},
        {"\x1b[31m\x7f", R"(Some("\u{1b}[31m\u{7f}"))"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "Some(\"caf\xc3\xa9 \xe6\x97\xa5\")"},
        // No-break space, zero-width space and a combining accent would hide in a log line.
        {"a\xc2\xa0" "b\xe2\x80\x8b" "e\xcc\x81", R"(Some("a\u{a0}b\u{200b}e\u{301}"))"},
        {"\xf0\x9f\x98\x80", "Some(\"\xf0\x9f\x98\x80\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostra::debug_optional(c.input), c.expected) << c.expected;
}

} // namespace
