/*
 * Pins which links may be handed to the desktop and in what form they get there. A table drives
 * checked_openable_url directly and compares either the resulting URL or the full refusal text.
 * The ShellOpener tests pass a lambda as the launcher, so no handler process starts, and they show
 * the order inside open(): the check comes first, its result is what the launcher receives, and a
 * launcher error is returned unchanged.
 */
#include "hostra/services/shell_opener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace hostra {
namespace {

// When opened is set, the test takes the success branch and does not read refusal, so accepted
// rows leave it at its default.
struct UrlCase {
    const char* name;
    const char* url;
    std::optional<std::string> opened; // nullopt: refused
    const char* refusal = "";
};

// Test names show the case's name rather than its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class OpenableUrl : public ::testing::TestWithParam<UrlCase> { };

TEST_P(OpenableUrl, OnlyWebMailAndPhoneLinksPass)
{
    const auto& c = GetParam();
    auto checked = checked_openable_url(c.url);
    if (c.opened) {
        ASSERT_TRUE(checked.ok()) << checked.error();
        EXPECT_EQ(checked.value(), *c.opened);
    } else {
        ASSERT_FALSE(checked.ok()) << checked.value();
        EXPECT_EQ(checked.error(), c.refusal);
    }
}

// The table spells this sentence out again inside its full messages, so a change of wording has to
// be made in both places.
constexpr const char* k_scheme_refusal = "only http, https, mailto and tel links are opened";

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenableUrl,
    ::testing::Values(
        UrlCase {"Https", "https://api.example.com/auth/google?state=desktop", "https://api.example.com/auth/google?state=desktop"},
        UrlCase {"Http", "http://127.0.0.1:8787/docs", "http://127.0.0.1:8787/docs"},
        UrlCase {"Mailto", "mailto:support@example.com?subject=Hi", "mailto:support@example.com?subject=Hi"},
        UrlCase {"Tel", "tel:+49-30-1234567", "tel:+49-30-1234567"},
        UrlCase {"SchemeInCapitals", "HTTPS://example.com/", "https://example.com/"},
        UrlCase {"SpaceEscaped", "https://example.com/a b", "https://example.com/a%20b"},
        UrlCase {"File", "file:///etc/passwd", std::nullopt,
                 "Cannot open a \"file\" link: only http, https, mailto and tel links are opened"},
        UrlCase {"Javascript", "javascript:alert(1)", std::nullopt,
                 "Cannot open a \"javascript\" link: only http, https, mailto and tel links are opened"},
        UrlCase {"OwnScheme", "quillmarch://auth/callback", std::nullopt,
                 "Cannot open a \"quillmarch\" link: only http, https, mailto and tel links are opened"},
        UrlCase {"Ftp", "ftp://example.com/", std::nullopt,
                 "Cannot open a \"ftp\" link: only http, https, mailto and tel links are opened"},
        UrlCase {"HttpWithoutHost", "https:relative/path", std::nullopt, "Cannot open the link: a https link needs a host name"},
        UrlCase {"Relative", "/etc/passwd", std::nullopt,
                 "Cannot open the link: URI is not absolute, and no base URI was provided"},
        UrlCase {"LeadingSpace", " https://example.com/", std::nullopt,
                 "Cannot open the link: URI is not absolute, and no base URI was provided"},
        UrlCase {"Empty", "", std::nullopt, "Cannot open the link: URI is not absolute, and no base URI was provided"}),
    [](const auto& info) { return info.param.name; });

TEST(ShellOpener, HandsTheCheckedUrlToTheLauncher)
{
    std::vector<std::string> launched;
    ShellOpener opener([&](const std::string& url) {
        launched.push_back(url);
        return Result<void>();
    });
    EXPECT_TRUE(opener.open("https://example.com/a b").ok());
    // A single element also means a single launch, and the escaped space shows that open() passes
    // on the checked text.
    EXPECT_THAT(launched, ::testing::ElementsAre("https://example.com/a%20b"));
}

TEST(ShellOpener, RefusedUrlNeverReachesTheLauncher)
{
    bool launched = false;
    ShellOpener opener([&](const std::string&) {
        launched = true;
        return Result<void>();
    });
    auto result = opener.open("file:///etc/passwd");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), ::testing::HasSubstr(k_scheme_refusal));
    EXPECT_FALSE(launched);
}

TEST(ShellOpener, LauncherFailureIsTheAnswer)
{
    ShellOpener opener([](const std::string&) { return Result<void>(make_error("no browser")); });
    // This URL passes the check, so the error can only have come from the launcher.
    auto result = opener.open("https://example.com/");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no browser");
}

} // namespace
} // namespace hostra
