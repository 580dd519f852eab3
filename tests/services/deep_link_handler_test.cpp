/*
 * Checks which program starts count as opening a link, and how the raw command line is turned into
 * text. A link is accepted only as the sole argument after the program name, and it comes back in
 * normalised form. The second part passes raw bytes and expects valid UTF-8 with no argument lost.
 */
#include "hostra/services/command_line.h"
#include "hostra/services/deep_link_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hostra {
namespace {

struct StartupCase {
    const char* name;
    std::vector<std::string> arguments;
    // Nullopt means that the start carries no link.
    std::optional<std::string> link;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupDeepLink : public ::testing::TestWithParam<StartupCase> { };

TEST_P(StartupDeepLink, OnlyTheSoleArgumentCounts)
{
    EXPECT_EQ(startup_deep_link(GetParam().arguments, "quillmarch"), GetParam().link);
}

// Holds an escaped slash, two parameters and a fragment, which must all come back unchanged.
const std::string k_link = "quillmarch://auth/callback?access_token=a%2Fb&refresh_token=c#x";

// The first entry is the program itself, so a link counts only in a list of exactly two. An empty
// list must be answered too, without reading that first entry. Accepted links are returned as
// normalised: the scheme in lower case, a space as %20.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupDeepLink,
    ::testing::Values(
        StartupCase {"LinkAlone", {"/usr/bin/tide", k_link}, k_link},
        StartupCase {"LinkWithAFurtherArgument", {"/usr/bin/tide", k_link, "--minimized"}, std::nullopt},
        StartupCase {"FurtherArgumentFirst", {"/usr/bin/tide", "--minimized", k_link}, std::nullopt},
        StartupCase {"NoArguments", {"/usr/bin/tide"}, std::nullopt},
        StartupCase {"NothingAtAll", {}, std::nullopt},
        StartupCase {"OtherScheme", {"/usr/bin/tide", "https://example.com/"}, std::nullopt},
        StartupCase {"NotAUrl", {"/usr/bin/tide", "--minimized"}, std::nullopt},
        StartupCase {"SchemeInCapitalsIsWrittenBackInLowerCase",
                     {"/usr/bin/tide", "QUILLMARCH://auth/callback?x=1"},
                     "quillmarch://auth/callback?x=1"},
        StartupCase {"SpaceIsEscaped", {"/usr/bin/tide", "quillmarch://auth/callback?a=b c"},
                     "quillmarch://auth/callback?a=b%20c"}),
    [](const auto& info) { return info.param.name; });

TEST(CommandLineAsText, KeepsEveryArgumentAndRepairsBadUtf8)
{
    char program[] = "/usr/bin/tide";
    char good[] = "quillmarch://auth/callback?n=Grüße";
    // The byte E9 begins a longer UTF-8 sequence that never follows, so it is replaced by one
    // U+FFFD.
    char bad[] = "caf\xe9";
    char empty[] = "";
    // There is no closing null pointer here, so the count of 4 is what bounds the reading. The
    // empty argument must keep its place.
    char* argv[] = {program, good, bad, empty};
    EXPECT_EQ(command_line_as_text(4, argv),
              (std::vector<std::string> {program, good, "caf\uFFFD", ""}));
}

} // namespace
} // namespace hostra
