/*
 * Fixes the exact text that launch arguments take in log lines. mask_token_values replaces the
 * values of access_token and refresh_token, debug_quoted puts one text in quotes with escapes, and
 * debug_list joins quoted texts in brackets. masked_debug_list combines them, and the last test
 * checks that masking comes before quoting. The tables compare whole strings, so a change to a
 * character next to a masked value fails as well.
 */
#include "hostra/debug_text.h"
#include "lib/login_links_log_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tide {
namespace {

using hostra::debug_list;
using hostra::debug_quoted;

struct MaskCase {
    const char* name;
    std::string text;
    std::string logged;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class TokenMasking : public ::testing::TestWithParam<MaskCase> { };

TEST_P(TokenMasking, HidesTokenValuesAndNothingElse)
{
    EXPECT_EQ(mask_token_values(GetParam().text), GetParam().logged);
}

// A masked value runs to the next & or #, so in "access_token=a?b=c&d" the whole "a?b=c" becomes
// ***. Names are compared after dropping raw tabs and line breaks and then decoding percent
// escapes: %5 and F with a tab between them still read as an underscore, while %09 decodes to a
// tab that stays and spoils the match. The name itself is printed as it was written.
// my_access_token is a different name, and a name without an equals sign has no value to hide.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenMasking,
    ::testing::Values(
        MaskCase {"NoQuery", "quillmarch://auth/callback", "quillmarch://auth/callback"},
        MaskCase {"TokensInTheMiddleAndAtTheEnd",
                  "quillmarch://auth/callback?access_token=eyJ.a-b_c&state=1&refresh_token=r3fr35h",
                  "quillmarch://auth/callback?access_token=***&state=1&refresh_token=***"},
        MaskCase {"TokenFirstParameter", "quillmarch://auth/callback?refresh_token=abc&x=y",
                  "quillmarch://auth/callback?refresh_token=***&x=y"},
        MaskCase {"TokenBeforeFragment", "quillmarch://auth/callback?access_token=abc#frag",
                  "quillmarch://auth/callback?access_token=***#frag"},
        MaskCase {"TokenInFragment", "quillmarch://auth/callback#access_token=abc&b=c",
                  "quillmarch://auth/callback#access_token=***&b=c"},
        MaskCase {"EmptyValue", "x?access_token=&b=1", "x?access_token=***&b=1"},
        MaskCase {"ValueHoldingQuestionMarkAndEquals", "x?access_token=a?b=c&d", "x?access_token=***&d"},
        MaskCase {"PercentEncodedName", "x?access%5Ftoken=abc", "x?access%5Ftoken=***"},
        MaskCase {"TabInTheName", "x?access\t_token=abc&b=1", "x?access\t_token=***&b=1"},
        MaskCase {"LineBreaksInTheName", "x?refresh\r\n_tok\nen=abc", "x?refresh\r\n_tok\nen=***"},
        MaskCase {"TabBeforeTheEqualsSign", "x?access_token\t=abc", "x?access_token\t=***"},
        MaskCase {"TabInsideAnEscape", "x?access%5\tFtoken=abc", "x?access%5\tFtoken=***"},
        MaskCase {"EscapedTabIsNoTab", "x?access%09_token=abc", "x?access%09_token=abc"},
        MaskCase {"BareArgument", "refresh_token=abc", "refresh_token=***"},
        MaskCase {"OtherParametersUnchanged", "x?token=abc&my_access_token=def&error=access_denied",
                  "x?token=abc&my_access_token=def&error=access_denied"},
        MaskCase {"NameWithoutValue", "x?access_token&b=2", "x?access_token&b=2"},
        MaskCase {"ErrorLink", "quillmarch://auth/callback?error=denied&error_description=No%20access",
                  "quillmarch://auth/callback?error=denied&error_description=No%20access"}),
    [](const auto& info) { return info.param.name; });

// The texts are std::string because one row holds a NUL byte, at which a plain C string would end.
struct DebugCase {
    const char* name;
    std::string text;
    std::string debug;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }

class DebugQuoting : public ::testing::TestWithParam<DebugCase> { };

TEST_P(DebugQuoting, WritesTheTextInQuotesWithEscapes)
{
    EXPECT_EQ(debug_quoted(GetParam().text), GetParam().debug);
}

// Printable text stays as it is, while the no-break space, the format character and the combining
// mark are written as hex escapes. The Nul row passes a length of 3, as the literal alone would
// stop at the NUL. The InvalidUtf8 row splits its literal so that the b is not read as another hex
// digit; the bad byte comes out as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugQuoting,
    ::testing::Values(DebugCase {"Empty", "", R"("")"},
                      DebugCase {"Plain", "/usr/bin/tide --minimized", R"("/usr/bin/tide --minimized")"},
                      DebugCase {"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
                      DebugCase {"SingleQuoteKept", "it's", R"("it's")"},
                      DebugCase {"Whitespace", "a\tb\r\nc", R"("a\tb\r\nc")"},
                      DebugCase {"Nul", std::string("a\0b", 3), R"("a\0b")"},
                      DebugCase {"ControlCharacters", "\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
                      DebugCase {"PrintableUnicodeKept", "Grüße 日本", R"("Grüße 日本")"},
                      DebugCase {"NoBreakSpace", "a\u00a0b", R"("a\u{a0}b")"},
                      DebugCase {"FormatCharacter", "a\u200bb", R"("a\u{200b}b")"},
                      DebugCase {"CombiningMark", "e\u0301", R"("e\u{301}")"},
                      DebugCase {"InvalidUtf8", "a\xff" "b", "\"a\uFFFDb\""}),
    [](const auto& info) { return info.param.name; });

TEST(DebugList, BracketsQuotesAndSeparators)
{
    EXPECT_EQ(debug_list(std::vector<std::string> {}), "[]");
    EXPECT_EQ(debug_list(std::vector<std::string> {"one"}), R"(["one"])");
    // An empty text still takes a place in the list, as a pair of quotes.
    EXPECT_EQ(debug_list(std::vector<std::string> {"/usr/bin/tide", "a \"b\"", ""}),
              R"(["/usr/bin/tide", "a \"b\"", ""])");
}

TEST(DebugList, MaskedFormMasksEachTextBeforeQuoting)
{
    // The first quote belongs to the token value and disappears with it; the two around y come
    // after the & and are escaped.
    const std::vector<std::string> texts {"/usr/bin/tide", "quillmarch://auth/callback?access_token=a\"b&x=\"y\""};
    EXPECT_EQ(masked_debug_list(texts), R"(["/usr/bin/tide", "quillmarch://auth/callback?access_token=***&x=\"y\""])");
}

} // namespace
} // namespace tide
