// Links any web page can hand the program (through the "quillmarch:" scheme handler),
// and addresses the page may ask to open: every reader of them must answer, never
// crash, whatever the text.
#include "hostra/services/absolute_url.h"
#include "hostra/services/deep_link_handler.h"
#include "hostra/services/shell_opener.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hostra {
namespace {

struct CraftedCase {
    const char* name;
    std::string text;
    std::optional<std::string> written; // nullopt: refused as no URL
};

// Test names show the case's name rather than its bytes.
void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class CraftedUrl : public ::testing::TestWithParam<CraftedCase> { };

TEST_P(CraftedUrl, EveryReaderAnswers)
{
    const auto& c = GetParam();
    auto url = parse_absolute_url(c.text);
    ASSERT_EQ(url.ok(), c.written.has_value()) << (url ? url->text : url.error());
    if (c.written) {
        EXPECT_EQ(url->text, *c.written);
        // What is forwarded reads back as the same URL.
        auto again = parse_absolute_url(url->text);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->text, url->text);
    }
    // As the only argument of a start, as the page's request to open it.
    const std::vector<std::string> arguments {"/usr/bin/quillmarch-tide", c.text};
    auto startup = startup_deep_link(arguments, "quillmarch");
    EXPECT_EQ(startup.has_value(), c.written.has_value() && c.written->starts_with("quillmarch:"));
    // None of these is a web, mail or phone address the page may open.
    auto openable = checked_openable_url(c.text);
    ASSERT_FALSE(openable.ok()) << openable.value();
    EXPECT_TRUE(openable.error().starts_with("Cannot open")) << openable.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CraftedUrl,
    ::testing::Values(
        CraftedCase {"DotDotThenDoubleSlash", "quillmarch:/..//evil/", std::nullopt},
        CraftedCase {"DotThenDoubleSlashWithToken", "quillmarch:/.//x?access_token=secret", std::nullopt},
        CraftedCase {"SegmentThenDotDotThenDoubleSlash", "quillmarch:/a/..//b", std::nullopt},
        CraftedCase {"WebSchemeWithoutHost", "https:/..//x", std::nullopt},
        CraftedCase {"PhoneScheme", "tel:/.//1", std::nullopt},
        CraftedCase {"WithAHostTheDoubleSlashStays", "quillmarch://auth/callback/../..//x", "quillmarch://auth//x"},
        CraftedCase {"RelativeDots", "quillmarch:..//x", "quillmarch:/x"},
        CraftedCase {"PlainLoginLink", "quillmarch://auth/callback?access_token=a&refresh_token=b",
                     "quillmarch://auth/callback?access_token=a&refresh_token=b"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace hostra
